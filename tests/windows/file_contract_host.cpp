// The platform's file contract against the Windows back end: run under Wine
// in a folder given as its argument (the current folder by default); prints
// each broken case and exits with 1 when there is one.
#include <cstdio>
#include <string>

#include "platform/file_contract.h"

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? std::string(argv[1]) + "\\" : ".\\";
    const std::vector<std::string> failures = platform_contract::Run(dir);
    for (const std::string& failure : failures) std::printf("broken: %s\n", failure.c_str());
    std::printf("file contract: %zu broken\n", failures.size());
    return failures.empty() ? 0 : 1;
}
