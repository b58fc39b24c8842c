// The facet-blob parser and writer. Input: a facet name, a value and a blob,
// split at the first two zero bytes. Reading never succeeds on a malformed
// blob and adding never changes one; on a well-formed blob, adding a facet
// gives back its value and keeps every other entry, raw text included, in
// its order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "values/facet_blob.h"
#include "fuzz_check.h"
#include "host/zev_facet.h"

namespace {

std::string NextPart(const uint8_t*& data, size_t& size) {
  const void* zero = std::memchr(data, 0, size);
  const size_t n = zero ? static_cast<const uint8_t*>(zero) - data : size;
  std::string part(reinterpret_cast<const char*>(data), n);
  const size_t used = zero ? n + 1 : n;
  data += used;
  size -= used;
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const std::string name = NextPart(data, size);
  const std::string value = NextPart(data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);
  const CzevString blob(before.c_str());
  const std::string blobText = blob.Text();  // as far as the first zero byte

  CzevFacet facet(nullptr, ZEV_FACET_DEFAULT);
  if (mode & 1) {
    double number = 0;
    std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
    facet.SetValue(number, mode & 2 ? value.c_str() + std::min(value.size(), sizeof number) : nullptr);
  } else {
    facet.SetValueText(value.c_str());
  }

  std::vector<hostsdk::BlobEntry> entries;
  const bool wellFormed = hostsdk::ParseFacetBlob(blobText, entries);

  CzevFacet read(nullptr, ZEV_FACET_DEFAULT);
  read.SetValueText("untouched");
  const int found = CzevGUILib::GetValueFromFacetBlob(name.c_str(), blob, read);
  if (!found) FUZZ_CHECK(std::strcmp(read.ValueText(), "untouched") == 0);
  if (!wellFormed) FUZZ_CHECK(!found);

  CzevString written(blobText.c_str());
  const int added = CzevGUILib::AddValueToFacetBlob(name.c_str(), written, facet);
  // A well-formed blob takes any facet that holds a value, under a non-empty
  // name.
  if (wellFormed && !name.empty() && *facet.ValueText()) FUZZ_CHECK(added);
  if (!added || !wellFormed) {
    FUZZ_CHECK(!added || wellFormed);
    FUZZ_CHECK(std::strcmp(written.Text(), blobText.c_str()) == 0);
    return 0;
  }
  std::vector<hostsdk::BlobEntry> after;
  FUZZ_CHECK(hostsdk::ParseFacetBlob(written.Text(), after));
  CzevFacet back(nullptr, ZEV_FACET_DEFAULT);
  FUZZ_CHECK(CzevGUILib::GetValueFromFacetBlob(name.c_str(), written, back));
  FUZZ_CHECK(std::strcmp(back.ValueText(), facet.ValueText()) == 0);
  FUZZ_CHECK(back.IsNumber() == facet.IsNumber());

  // Every other entry stays, in order and byte for byte; the first entry of
  // that name is replaced in place, or a new one is appended.
  size_t replaced = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) {
      replaced = i;
      break;
    }
  }
  FUZZ_CHECK(after.size() == entries.size() + (replaced == entries.size() ? 1 : 0));
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == replaced) {
      FUZZ_CHECK(after[i].name == name);
      continue;
    }
    FUZZ_CHECK(after[i].name == entries[i].name && after[i].value == entries[i].value);
    FUZZ_CHECK(std::string_view(written.Text()).substr(after[i].begin, after[i].end - after[i].begin) ==
               std::string_view(blobText).substr(entries[i].begin, entries[i].end - entries[i].begin));
  }
  if (replaced == entries.size()) FUZZ_CHECK(after.back().name == name);

  // Writing the same facet again changes nothing more.
  CzevString twice(written.Text());
  FUZZ_CHECK(CzevGUILib::AddValueToFacetBlob(name.c_str(), twice, facet));
  FUZZ_CHECK(std::strcmp(twice.Text(), written.Text()) == 0);
  return 0;
}
