// Physical-property library of the stand-in host: molecular weights of the
// components of its table (hostsdk/components.h).
#include "host/physprop.h"

#include <cstdio>
#include <string>

#include "hostsdk/components.h"
#include "hostsdk/trace.h"

extern "C" double lib_mw(const char* name) {
  const double weight = hostsdk::ComponentWeight(name);
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", weight);
    trace->Add("lib_mw", "name=" + hostsdk::TraceQuote(name) + " -> " + text);
  }
  return weight;
}
