// A job's overrides: pages of its document printed on a page size of their
// own. A page of this printer can change its paper size; everything else (the
// media type, the quality, the colour) is set once for the job, in its setup.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <string>
#include <vector>

#include "documents.h"

namespace ostrel41app {

// What "overrides" may hold, as overrides-supported lists it.
inline constexpr const char* kOverridesSupported[] = {"pages", "document-numbers", "media", "media-col"};

// Pages first..last (from 1) printed on one page.
struct PageRun {
    int first = 1, last = 1;
    PageArea page;
};

class PageOverrides {
public:
    // Reads the job's overrides for its document (a PAPPL job has one):
    // each names pages and a media size among the printer's; false with the
    // reason when one asks for more than that.
    bool Read(pappl_job_t* job, const PageArea& jobPage, std::string& error);
    bool empty() const { return runs_.empty(); }
    // The page that page n of the document prints on.
    PageArea PageOf(int n) const;
    // Pages 1..count as runs of one page each, in order.
    std::vector<PageRun> Runs(int count) const;

private:
    PageArea jobPage_;
    std::vector<PageRun> runs_;  // as the overrides give them; the first that holds a page wins
};

// A PDF through Ghostscript with each run of pages on its own page: the
// runs' PostScript one after another in outPath. Pages are counted first.
// The password file of base goes to each run.
bool PdfToPostScriptWithOverrides(const std::string& ghostscript, const std::string& inPath,
                                  const std::string& outPath, const PageOverrides& overrides,
                                  const std::function<bool()>& canceled, std::string& error, const PdfRun& base);

// Copies the PostScript at inPath to outPath with, after the page setup
// comment of each page whose size differs from the page before it (the
// first page from the job's), that page's size set, guarded as option code
// is: the printer takes each page on its own paper.
bool SetPageSizes(const std::string& inPath, const std::string& outPath, const PageArea& jobPage,
                  const PageOverrides& overrides, std::string& error);

}  // namespace ostrel41app
