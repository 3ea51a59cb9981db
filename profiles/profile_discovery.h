// Profile discovery: the colour directory and the catalogue of its printer
// profiles and device links.
#pragma once

#include <cstdint>

#include "icc/icc_reader.h"
#include "profiles/library_state.h"

namespace profiles {

// The buffer the Windows directory is asked into and in which the colour
// directory and a file name are joined: the path limit and 32 bytes more. A
// catalogued file's full path (PV_PATH) therefore fits it.
constexpr uint32_t kDirectoryBufferSize = kPathSize + 32;

// RynPI_Initialize: builds the catalogue once; 1 when it is built (or was
// already), 0 on failure.
int32_t Initialize(LibraryState& state);

// Examines one file of the colour directory: 1 accepted (entry filled), 0 rejected.
// directory holds the colour directory and is given back unchanged.
int32_t ValidateProfile(PROFILEINFO* entry, char* directory);

// Judges the header at 0, then behind a 128-byte prefix, and reads the
// description of the file name (nameLength characters) from source: 1
// accepted (entry filled), 0 rejected. What it has to say is formatted into
// the trace buffer; the caller sends it.
int32_t ExamineProfile(icc::Source& source, const char* name, std::size_t nameLength, PROFILEINFO* entry);

// 0 or 1 for the Windows 95/98 family, 2 or 3 for the NT family.
int32_t GetOsVersionCode();
int32_t OsVersionCodeFor(const platform::VersionInfo& version);

}  // namespace profiles
