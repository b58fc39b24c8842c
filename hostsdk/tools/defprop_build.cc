// defprop_build: builds DIR/DefProp from default property source files, as
// `tolvik-host defprop build SOURCE... DIR` does; the Windows build's store
// builder until tolvik-host builds there.
#include <iostream>
#include <string>
#include <vector>

#include "hostsdk/defprop.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: defprop_build SOURCE... DIR\n";
    return 2;
  }
  const std::vector<std::string> sources(argv + 1, argv + argc - 1);
  const std::string store = std::string(argv[argc - 1]) + "/DefProp";
  const hostsdk::Status status = hostsdk::BuildDefPropStore(sources, store);
  if (!status.ok()) {
    std::cerr << "defprop_build: " << status.message() << "\n";
    return 1;
  }
  return 0;
}
