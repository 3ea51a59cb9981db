// The picture inspect draws of a device link: its input and output curves,
// the link along the neutral, primary and secondary ramps, and a slice of
// its colour table per output channel, as one SVG document.
#pragma once

#include <string>

#include "colour/link_model.h"

namespace picture {

// The SVG text of the link as Little CMS runs it. description titles it;
// any bytes may stand in it. The
// document stays below 2 MB whatever the table's size: curves are drawn
// through a bounded number of samples and slices through a bounded number
// of grid points.
std::string LinkSvg(const colour::LinkModel& link, const std::string& description);

// Text for XML character data and attribute values: invalid UTF-8, lone
// surrogates, noncharacters (U+FDD0 to U+FDEF, U+FFFE and U+FFFF of every
// plane) and control characters become U+FFFD, tabs and line breaks a
// blank, and & < > " ' references.
std::string XmlEscaped(const std::string& text);

}  // namespace picture
