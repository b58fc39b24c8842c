// defprop-build: builds a default property store from its text sources.
//   defprop-build --output STORE SOURCE...
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsdk/defprop.h"

int main(int argc, char** argv) {
  CLI::App app{"Builds a default property store from its text sources"};
  std::string output;
  std::vector<std::string> sources;
  app.add_option("-o,--output", output, "Store file to write")->required();
  app.add_option("sources", sources, "Source files")->required();
  CLI11_PARSE(app, argc, argv);

  hostsdk::DefPropStatus status = hostsdk::BuildDefPropStore(sources, output);
  if (!status.ok) {
    std::fprintf(stderr, "%s\n", status.message.c_str());
    return 1;
  }
  return 0;
}
