#include "stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace tolvik_host {
namespace {

using nlohmann::json;

std::string SlotLabel(size_t index, const std::string& name) {
  std::string label = "slot " + std::to_string(index + 1);
  if (!name.empty()) label += " \"" + name + "\"";
  return label;
}

// Reads one string field; texts pass to the host as C strings, so an embedded
// NUL would silently cut them and is refused.
Status StringField(const json& object, const char* field, const std::string& where,
                   std::string& out) {
  auto it = object.find(field);
  if (it == object.end()) return Status::Error(where + ": lacks the field \"" + field + "\"");
  if (!it->is_string())
    return Status::Error(where + ": field \"" + field + "\" must be a string, not " + it->type_name());
  out = it->get<std::string>();
  if (out.find('\0') != std::string::npos)
    return Status::Error(where + ": field \"" + field + "\" holds a NUL character");
  return Status::Ok();
}

Status TagField(const json& object, const std::string& where, uint64_t& out) {
  auto it = object.find("tag");
  if (it == object.end()) return Status::Error(where + ": lacks the field \"tag\"");
  if (it->is_number_unsigned()) {
    out = it->get<uint64_t>();
    return Status::Ok();
  }
  if (it->is_number_integer())
    return Status::Error(where + ": field \"tag\" is negative; a value tag is an unsigned 64-bit integer");
  if (it->is_number_float())
    return Status::Error(where +
                         ": field \"tag\" is not an integer from 0 to 18446744073709551615");
  return Status::Error(where + ": field \"tag\" must be a number, not " + it->type_name());
}

std::string ErrnoText() { return std::strerror(errno); }

// Writes all of text to fd; false with errno set on a short or failed write.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Status::Error(path + ": not valid JSON");
  if (!doc.is_object()) return Status::Error(path + ": the stream must be a JSON object");

  StreamRecord record;
  Status s = StringField(doc, "stream", path, record.stream);
  if (!s.ok()) return s;
  auto slots = doc.find("slots");
  if (slots == doc.end()) return Status::Error(path + ": lacks the field \"slots\"");
  if (!slots->is_array())
    return Status::Error(path + ": field \"slots\" must be an array, not " + slots->type_name());

  std::set<std::string> seen;
  for (size_t i = 0; i < slots->size(); ++i) {
    const json& item = (*slots)[i];
    std::string where = path + ": " + SlotLabel(i, "");
    if (!item.is_object()) return Status::Error(where + " must be a JSON object");
    SlotRecord slot;
    // The name first, so that later faults can name the slot.
    s = StringField(item, "name", where, slot.name);
    if (!s.ok()) return s;
    where = path + ": " + SlotLabel(i, slot.name);
    if (slot.name.empty()) return Status::Error(where + ": the slot name is empty");
    if (!seen.insert(slot.name).second)
      return Status::Error(where + ": duplicate slot name");
    if (!(s = StringField(item, "value", where, slot.value)).ok()) return s;
    if (!(s = TagField(item, where, slot.tag)).ok()) return s;
    if (!(s = StringField(item, "facets", where, slot.facets)).ok()) return s;
    record.slots.push_back(std::move(slot));
  }
  out = std::move(record);
  return Status::Ok();
}

Status LoadStreamFile(const std::string& path, StreamRecord& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error(path + ": cannot open: " + ErrnoText());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Status::Error(path + ": cannot read: " + ErrnoText());
  return ParseStreamText(text.str(), path, out);
}

std::string StreamToText(const StreamRecord& record) {
  // Keys in the order a person reads them: name, value, tag, facets.
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (const SlotRecord& slot : record.slots)
    slots.push_back(nlohmann::ordered_json{{"name", slot.name}, {"value", slot.value}, {"tag", slot.tag},
                                           {"facets", slot.facets}});
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["stream"] = record.stream;
  doc["slots"] = std::move(slots);
  // Hooks only add ASCII to texts that arrived as valid UTF-8; replace keeps a
  // stray byte from turning a save into an exception.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Status SaveStreamFile(const std::string& path, const StreamRecord& record) {
  const std::string text = StreamToText(record);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".tmp-XXXXXX";

  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Status::Error(path + ": cannot save: cannot create a file in " + dir + ": " + ErrnoText());

  // Keep the permissions of the file being replaced; a new file gets the
  // usual ones under the umask.
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string failure;
  if (::fchmod(fd, mode) != 0) failure = "cannot set permissions: " + ErrnoText();
  if (failure.empty() && !WriteAll(fd, text)) failure = "cannot write: " + ErrnoText();
  if (failure.empty() && ::fsync(fd) != 0) failure = "cannot sync: " + ErrnoText();
  if (::close(fd) != 0 && failure.empty()) failure = "cannot close: " + ErrnoText();
  if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
    failure = "cannot rename into place: " + ErrnoText();
  if (!failure.empty()) {
    ::unlink(temp.c_str());
    return Status::Error(path + ": cannot save: " + failure);
  }
  SyncDirectory(dir);
  return Status::Ok();
}

void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream) {
  stream = hostsdk::Stream();
  for (const SlotRecord& slot : record.slots)
    stream.Add(slot.name.c_str(), slot.value.c_str(), slot.tag, slot.facets.c_str());
}

std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream) {
  std::vector<SlotRecord> slots;
  const uint32_t n = stream.names.GetLength();
  slots.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    SlotRecord slot;
    slot.name = stream.names.GetTextAt(i);
    slot.value = stream.values.GetTextAt(i, &slot.tag);
    slot.facets = stream.facets.GetTextAt(i);
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace tolvik_host
