// The web interface's page of device links (PAPPL's own interface, extended):
// the links the colour directory offers and those it leaves out, with why;
// an administrator uploads a link, which the libraries' ICC reader and the
// translation's checks judge before it is stored, or removes one.
#pragma once

#include <pappl/pappl.h>

#include "printer_app.h"

namespace ostrel41app {

inline constexpr char kLinksPagePath[] = "/ostrel41/links";

// Adds the page and its link in the navigation bar.
void AddLinksPage(pappl_system_t* system, Application& app);

}  // namespace ostrel41app
