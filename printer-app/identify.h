// Identify-Printer on a PostScript printer reached through a socket, a USB
// port or a file: the one action it can take is `display`, a job of no
// pages whose name is the message, which the printer's panel shows while it
// runs and its status reports name.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace ostrel41app {

// The actions this printer offers, and the one taken when a client names none.
inline constexpr pappl_identify_actions_t kIdentifyActions = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

// The PostScript job that shows message: a PostScript string of the
// message's printable ASCII characters (others become '?'), at most
// kMaxIdentifyMessage of them, with its delimiters escaped, so that no
// message changes what the job does.
inline constexpr std::size_t kMaxIdentifyMessage = 80;
std::string IdentifyJob(const std::string& message);

// PAPPL's identify callback: sends IdentifyJob to the printer's device,
// unless a job holds the device now (then the request is logged and left).
void IdentifyPrinter(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message);

}  // namespace ostrel41app
