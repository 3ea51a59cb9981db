// What PAPPL 1.x leaves out of, or gets wrong in, a printer's IPP Everywhere
// attributes, put right by the application.
#pragma once

#include <pappl/pappl.h>

namespace ostrel41app {

// The printer attributes PAPPL does not make, added to the driver's
// attributes: preferred-attributes-supported (false: a Validate-Job
// response suggests no values), overrides-supported and
// document-password-supported.
void AddEverywhereAttributes(ipp_t* attrs);

// printer-uri-supported, uri-security-supported and
// uri-authentication-supported in a Get-Printer-Attributes response, value
// for value: PAPPL lists only the ipp URI to a client on the same machine
// while its uri-security-supported names both "none" and "tls". Each URI's
// security and authentication follow from its scheme; an ipps URI asks for
// basic authentication where the system has an authentication service.
void MatchUriAttributes(ipp_t* response, bool authService);

}  // namespace ostrel41app
