// PAPPL before 1.4.5 lists the network's printers for the web interface's
// Add Printer page by browsing DNS-SD through the Avahi client it keeps,
// without checking that it has one: where no avahi-daemon runs, the client
// is null, and an assertion in Avahi ends the whole server.
//
// PAPPL reaches avahi_service_browser_new through the dynamic linker, so the
// definition below, exported by the executable, is the one it calls
// (ordinary symbol interposition); it passes a real client on to Avahi's own
// through RTLD_NEXT. Without a client it returns null, as Avahi does when it
// cannot browse, and PAPPL then lists the devices it finds otherwise.
#include <dlfcn.h>

#pragma GCC visibility push(default)
#include <avahi-client/lookup.h>
#pragma GCC visibility pop

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol,
                                               const char* type, const char* domain, AvahiLookupFlags flags,
                                               AvahiServiceBrowserCallback callback, void* userdata) {
    using Browse = decltype(&avahi_service_browser_new);
    static const auto avahi = reinterpret_cast<Browse>(dlsym(RTLD_NEXT, "avahi_service_browser_new"));
    if (client == nullptr || avahi == nullptr) return nullptr;
    return avahi(client, interface, protocol, type, domain, flags, callback, userdata);
}
