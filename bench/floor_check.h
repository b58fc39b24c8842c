// What the benchmarks check before they time a floor: that it makes exactly
// the changes its hook makes, byte for byte, on the same streams. For one
// benchmark thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "host/report_core.h"
#include "hostsdk/stream.h"

namespace tolvik_bench {

// True when both streams hold the same slots byte for byte: names, value
// texts, value tags and facet blobs.
bool SameStream(const hostsdk::Stream& a, const hostsdk::Stream& b);

// PFCUpdate, or a floor of it, on the stream whose "PRIMARY FLUID COMPONENT"
// names the component.
using PfcRunner = std::function<int(hostsdk::Stream&, CGReportCore&)>;

// Every runner twice on a copy of stream of its own: true when every call
// answers expected and, after each round, every copy equals the first's.
bool SameChanges(const hostsdk::Stream& stream, std::span<const PfcRunner> runners, CGReportCore& core,
                 int expected = 1);

// A stream whose "PRIMARY FLUID COMPONENT" holds component: the shipped
// sample stream for 0 slots, else a bench stream (bench_stream.h).
hostsdk::Stream PfcStream(size_t slots, const char* component);
// The bench stream for WATER with slot holding a number with units that a
// person gave (marker 2000), which blocks PFCUpdate.
hostsdk::Stream BlockedStream(size_t slots, const char* slot);

// The table of PFCUpdate cases: every component on every stream size, and
// on each bench stream one whose temperature and one whose pressure blocks
// the defaults. The first case whose changes differ, "" when none does;
// cases counts them all.
std::string FirstPfcDifference(std::span<const PfcRunner> runners, std::initializer_list<size_t> sizes,
                               std::initializer_list<const char*> components, CGReportCore& core, int& cases);

}  // namespace tolvik_bench
