/*
 * Corrects the IPP attributes a printer reports, in two independent steps: one adds fixed
 * capability values to an attribute set, the other rebuilds a response's per-URI lists to run
 * parallel to printer-uri-supported. Neither keeps state; both change the ipp_t they are given.
 */
#include "everywhere_attributes.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "document_password.h"
#include "page_overrides.h"

namespace ostrel41app {

void AddEverywhereAttributes(ipp_t* attrs) {
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", int(std::size(kOverridesSupported)),
                  nullptr, kOverridesSupported);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "document-password-supported", kMaxDocumentPassword);
}

void MatchUriAttributes(ipp_t* response, bool authService) {
    ipp_attribute_t* uris = ippFindAttribute(response, "printer-uri-supported", IPP_TAG_URI);
    ipp_attribute_t* security = ippFindAttribute(response, "uri-security-supported", IPP_TAG_KEYWORD);
    ipp_attribute_t* authentication = ippFindAttribute(response, "uri-authentication-supported", IPP_TAG_KEYWORD);
    // Without the URI list there is nothing to pair values with, so the response stays as it came.
    if (uris == nullptr) return;
    const int count = ippGetCount(uris);
    std::vector<const char*> securityValues, authenticationValues;
    // Entry i of both vectors describes URI i: an ipps URI followed by an ipp one, with
    // authService set, gives tls, none and basic, none.
    for (int i = 0; i < count; ++i) {
        const char* uri = ippGetString(uris, i, nullptr);
        const bool tls = uri != nullptr && std::strncmp(uri, "ipps:", 5) == 0;
        securityValues.push_back(tls ? "tls" : "none");
        // PAPPL authenticates only over TLS.
        authenticationValues.push_back(tls && authService ? "basic" : "none");
    }
    // Only what the client asked for is answered, so only the attributes
    // present are made again.
    if (security != nullptr && ippGetCount(security) != count) {
        // Adding does not replace an attribute of the same name, so the old one goes first. One
        // ipp URI against "none" and "tls" is 1 against 2, and leaves just "none".
        ippDeleteAttribute(response, security);
        ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "uri-security-supported", count, nullptr,
                      securityValues.data());
    }
    if (authentication != nullptr && ippGetCount(authentication) != count) {
        ippDeleteAttribute(response, authentication);
        ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "uri-authentication-supported", count, nullptr,
                      authenticationValues.data());
    }
}

}  // namespace ostrel41app
