// A PDF's document-password, from the request that brings it to the
// Ghostscript that opens the PDF, never in the clear anywhere else.
//
// PAPPL 1.x drops the operation attribute (and logs every request attribute
// at the debug level), so the front of its request processing
// (printer_ipp_front.cpp) takes the password out of a Print-Job request
// before PAPPL reads it, keeps it in this process's memory, and gives the job
// in its place a token of its own: a random name that means nothing outside
// this process. The job's filter takes the password back by the token, once.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

namespace ostrel41app {

// The job attribute that carries the token, and the longest password taken,
// as document-password-supported says.
inline constexpr char kDocumentPasswordToken[] = "ostrel-document-password-token";
inline constexpr int kMaxDocumentPassword = 1023;

// Takes document-password out of request (a token any client sent is taken
// out too, as it names no password of its own); for Print-Job, keeps it and
// puts its token among the job's attributes.
void TakePasswordFromRequest(ipp_t* request);

// The password a job's request gave, once; none when it gave none.
std::optional<std::string> TakeDocumentPassword(pappl_job_t* job);

// Writes path, readable by this user only, with the PostScript that gives
// Ghostscript's PDF interpreter the password (as a hexadecimal string, so no
// byte of it is PostScript). False with the reason.
bool WritePasswordFile(const std::string& path, const std::string& password, std::string& error);

}  // namespace ostrel41app
