// The printer application's side of PAPPL: the Ostrel 4100's driver (its
// capabilities from the model table, the device links from the colour
// directory) and the job path, where every document becomes PostScript with
// the chosen options' code and the device link's VCD in its setup section.
#pragma once

#include <pappl/pappl.h>

#include <map>
#include <mutex>
#include <string>

#include "link_catalogue.h"
#include "printer_options.h"

namespace ostrel41app {

// The one driver: its name and description as `drivers` lists them.
inline constexpr char kDriverName[] = "ostrel4100";

struct Application {
    PrinterOptions options;       // from MODELDB41, read once at start
    LinkCatalogue links;          // CLRINFO41's catalogue, judged once per change
    std::string program;          // this program, for the link helper
    std::string ghostscript;      // gs
    std::string spoolDirectory;   // the system's; each job's files in a folder of their own
    std::string driverDescription;
    std::string deviceId;
    std::string webLabels;        // the web interface's labels, kept for PAPPL
    // Each printer's warning that its default link is missing, by printer
    // id: the label of the button shown beside its status, or empty.
    std::mutex warningsMutex;
    std::map<int, std::string> missingDefaultWarnings;
};

// Reads the model table; false with error when MODELDB41 cannot answer.
bool LoadApplication(Application& app, std::string& error);

// The PAPPL driver list of one entry, pointing into app.
pappl_pr_driver_t* Drivers(Application& app, int* count);

// The callbacks papplSystemSetPrinterDrivers and papplMainloop take; data is
// the Application.
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* app);
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* app);

// Registers the document filters (PDF, JPEG, PNG to PostScript), starts the
// catalogue's watch of the colour directory, and adds the timer that offers
// its links to every printer as they come and go.
void RegisterJobFilters(pappl_system_t* system, Application& app);

// The web interface's labels of the vendor attributes and their values, as
// the PPD words them from the same table ("Colour Correction", "sRGB"), in
// place of the keywords PAPPL would show.
void AddWebLabels(pappl_system_t* system, Application& app);

// Offers printer the device links of the colour directory now (after an
// upload or a removal).
void RefreshDeviceLinks(pappl_printer_t* printer, Application& app);

}  // namespace ostrel41app
