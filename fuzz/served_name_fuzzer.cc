// The datasheet server's stream names, which come straight from request
// paths: whatever the bytes, a name that the served folder accepts resolves
// to a regular file directly inside the folder, which is the file that its
// opening holds, and the folder's own names (the file of this run's address
// and key, hidden files) are never served.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "serve/served_folder.h"

namespace {

// A folder with a stream, a hidden file, a link inside and one leading out.
const tolvik_host::ServedFolder& Folder() {
  static tolvik_host::ServedFolder folder = [] {
    char pattern[] = "/tmp/tolvik-served-name-fuzz-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/s.json") << "{}";
    std::ofstream(dir + "/.tolvik-serve.json") << "{}";
    std::ofstream(dir + "/../outside-" + dir.substr(dir.rfind('/') + 1) + ".json") << "{}";
    (void)symlink("s.json", (dir + "/inside.json").c_str());
    (void)symlink((dir + "/s.json").c_str(), (dir + "/absolute.json").c_str());
    (void)symlink(("../outside-" + dir.substr(dir.rfind('/') + 1) + ".json").c_str(), (dir + "/out.json").c_str());
    tolvik_host::ServedFolder f;
    if (!tolvik_host::ServedFolder::Open(dir, f).ok()) std::abort();
    static std::string made = dir;
    std::atexit([] {
      const std::string outside = made + "/../outside-" + made.substr(made.rfind('/') + 1) + ".json";
      for (const char* n : {"/s.json", "/.tolvik-serve.json", "/inside.json", "/absolute.json", "/out.json"})
        unlink((made + n).c_str());
      unlink(outside.c_str());
      rmdir(made.c_str());
    });
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tolvik_host::ServedFolder& folder = Folder();
  const std::string name(reinterpret_cast<const char*>(data), size);
  tolvik_host::ServedFile file;
  const tolvik_host::Status s = folder.OpenFile(name, file);
  if (!s.ok()) {
    FUZZ_CHECK(!s.message().empty());
    return 0;
  }
  FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
  FUZZ_CHECK(name[0] != '.' && name != "out.json");
  FUZZ_CHECK(file.path == folder.dir() + "/" + name);
  char real[PATH_MAX];
  FUZZ_CHECK(realpath(file.path.c_str(), real) != nullptr);
  const std::string r = real;
  FUZZ_CHECK(r == file.filePath);
  FUZZ_CHECK(r.rfind(folder.dir() + "/", 0) == 0 && r.find('/', folder.dir().size() + 1) == std::string::npos);
  struct stat st;
  FUZZ_CHECK(stat(real, &st) == 0 && S_ISREG(st.st_mode));
  FUZZ_CHECK(st.st_dev == file.info.id.device && st.st_ino == file.info.id.inode);
  return 0;
}
