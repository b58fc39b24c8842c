#include "edit/stream_file.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <streambuf>
#include <vector>

#include "edit/side_files.h"
#include "edit/stream_text.h"
#include "hostsdk/atomic_file.h"

namespace tolvik_host {
namespace {

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string MiB(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

Status CannotOpen(const std::string& path, const Status& why, const char* after = "") {
  return Status::Error(why.code(), path + ": cannot open: " + why.message() + after);
}

// What every read of a stream file requires of it.
Status CheckReadable(const std::string& path, const os::FileInfo& info) {
  if (info.kind != os::FileKind::kRegular)
    return Status::InvalidInput(path + ": not a regular file (" + os::KindName(info.kind) +
                                "); a stream is a JSON file");
  if (info.size > kMaxStreamFileBytes)
    return Status::InvalidInput(path + ": " + std::to_string(info.size) + " bytes, more than the " +
                                MiB(kMaxStreamFileBytes) + " that a stream file may hold");
  return Status::Ok();
}

std::string ReadOnly(const os::FileInfo& info) { return "the file is read-only (mode " + Octal(info.mode) + ")"; }

// What an edit further requires: that the save can replace the file name in
// folder and keep it as it is kept. Every refusal that the save would meet
// after the hook is found here, before it.
Status CheckEditable(const std::string& path, const os::Folder& folder, const std::string& name,
                     const os::FileInfo& info, unsigned user) {
  Status s = CheckReadable(path, info);
  if (!s.ok()) return s;
  // Messages are built only for a refusal: this runs on every edit.
  const auto refused = [&path](const std::string& why) { return Status::InvalidInput(path + ": cannot save: " + why); };
  if (info.links > 1)
    return refused("the file has " + std::to_string(info.links) +
                   " hard links, and a save would leave the others with the old version; keep one link, "
                   "or use symbolic links");
  if (info.immutable) return refused("the file is immutable (its attribute 'i')");
  if (info.appendOnly) return refused("the file is append-only (its attribute 'a')");
  // A file system with a lower limit refuses the temporary file when the
  // edit locks the stream, still before the hook.
  if (const size_t longest = LongestSideFileName(name); longest > os::LongestName())
    return refused("its name is " + std::to_string(name.size()) + " bytes long, and the names of its lock and " +
                   "temporary files (up to " + std::to_string(longest) + " bytes) would be longer than the " +
                   std::to_string(os::LongestName()) + " that a file name may have; give it a shorter name");
  os::FileInfo dir;
  if (folder.Info(dir).ok() && (dir.immutable || dir.appendOnly))
    return refused(std::string("its folder is ") + (dir.immutable ? "immutable (its attribute 'i')" : "append-only (its attribute 'a')") +
                   ", so no new version can take the file's place");
  if (user == 0) {
    // Root may write any file with a write bit and any folder but one on a
    // read-only file system, which opening the lock file for writing tells.
    return (info.mode & 0222) == 0 ? refused(ReadOnly(info)) : Status::Ok();
  }
  bool readOnlyFileSystem = false;
  if (!folder.CheckMayWrite(name, &readOnlyFileSystem).ok())
    return refused(readOnlyFileSystem ? "the file is on a read-only file system" : ReadOnly(info));
  if (info.owner != user) return refused("the file belongs to another user, and a save would make it yours");
  if (!os::InEffectiveGroups(info.group))
    return refused("the file's group is not one of yours, and a save would change it");
  if (Status writable = folder.CheckMayChangeNames(); !writable.ok())
    return refused("its directory " + hostsdk::DirectoryOf(path) + " may not be written: " + writable.message());
  return Status::Ok();
}

// What the save keeps of the file: all of its mode, its owner and group.
os::Keeping KeepingOf(const os::FileInfo& info) {
  os::Keeping keeping;
  keeping.mode = info.mode;
  keeping.owner = info.owner;
  keeping.group = info.group;
  return keeping;
}

// The refusal of a save whose file changed since it was read: what happened.
Status Changed(const std::string& path, const std::string& what) {
  return Status::Conflict(path + ": cannot save: " + what + "; nothing was saved");
}

// Whether the file that an edit read may still be replaced by its new
// version, just before the rename: its name still names it, with one link,
// and its owner, group and mode (taken now, as now) can be kept. A name that
// no longer reaches it by the path while the folder held still holds it
// means that the folder was moved.
Status CheckStillTheFileRead(const std::string& path, const LockedStreamFile& locked, os::FileInfo& now,
                             bool& moved) {
  const os::FileInfo& read = locked.status;
  moved = false;
  if (locked.file.empty() || !os::LinkStat(locked.file, now).ok() || now.id != read.id) {
    const Status s = locked.folder.InfoOf(locked.name, now);
    if (!s.ok()) return Changed(path, "the file was moved away or removed since it was read");
    if (now.id != read.id) return Changed(path, "another program replaced the file since it was read");
    moved = !locked.file.empty();
  }
  if (now.links != 1)
    return Changed(path, "the file got " +
                             (now.links == 2 ? std::string("another hard link")
                                             : std::to_string(now.links - 1) + " more hard links") +
                             " since it was read, and a save would leave the other names with the old version");
  if (now.immutable) return Changed(path, "the file was made immutable since it was read");
  if (now.appendOnly) return Changed(path, "the file was made append-only since it was read");
  const bool readOnly = locked.user == 0 ? (now.mode & 0222) == 0 : (now.mode & 0200) == 0;
  if (readOnly) return Changed(path, "the file was made read-only (mode " + Octal(now.mode) + ") since it was read");
  if (locked.user == 0) return Status::Ok();
  if (now.owner != locked.user) return Changed(path, "the file was given to another user since it was read");
  if (!os::InEffectiveGroups(now.group))
    return Changed(path, "the file was given a group that is not yours since it was read");
  return Status::Ok();
}

// Removes what killed saves of the stream file name left in its folder: its
// temporary files. Only the lock holder calls this, and every save of the
// stream holds the lock, so no live save is writing any of them.
void RemoveLeftoverTempFiles(const os::Folder& folder, const std::string& name) {
  std::vector<std::string> leftovers;
  const TempFileNames temp(name);
  folder.VisitNames([&](std::string_view entry) {
    if (temp.Matches(entry)) leftovers.emplace_back(entry);
  });
  for (const std::string& entry : leftovers) folder.RemoveRegularFile(entry);
}

// The folder held open and the name of the file that path names: a symbolic
// link is resolved to the file it names, which is looked up in its own
// folder. info receives the file's status there.
Status OpenFolderOf(const std::string& path, LockedStreamFile& locked, os::FileInfo& info) {
  std::string file = path;
  for (int tries = 0; tries < 3; ++tries) {
    const size_t slash = file.rfind('/');
    locked.name = slash == std::string::npos ? file : file.substr(slash + 1);
    Status s = locked.folder.Open(hostsdk::DirectoryOf(file));
    if (s.ok()) s = locked.folder.InfoOf(locked.name, info);
    if (!s.ok()) return CannotOpen(path, s, tries > 0 ? " (a symbolic link)" : "");
    if (info.kind != os::FileKind::kLink) {
      locked.file = file;
      return Status::Ok();
    }
    if (!(s = os::RealPath(path, file)).ok()) return CannotOpen(path, s, " (a symbolic link)");
  }
  return Status::Conflict(path + ": cannot open: its symbolic links kept changing while they were followed");
}

// OpenStreamFileIn; checked: info is the status of name just checked, for
// the first try to take as it is.
Status OpenChecked(const os::Folder& folder, const std::string& name, const std::string& shownAs,
                   os::InputFile& input, os::FileInfo& info, const std::function<Status(const os::FileInfo&)>& check,
                   bool checked) {
  constexpr int kTries = 3;
  for (int tries = 1;; ++tries) {
    Status s;
    if (!checked || tries > 1) {
      if (!(s = folder.InfoOf(name, info)).ok()) return CannotOpen(shownAs, s);
      if (!(s = CheckReadable(shownAs, info)).ok()) return s;
      if (check && !(s = check(info)).ok()) return s;
    }
    os::FileInfo opened;
    const Status open = input.OpenIn(folder, name);
    if (open.ok() && (s = input.Info(opened)).ok() && opened.id == info.id && opened.kind == os::FileKind::kRegular) {
      info = opened;
      return Status::Ok();
    }
    input.Close();
    if (open.ok() && !s.ok()) return s.Prefixed(shownAs + ": cannot read: ");
    // A failure to open the very file that was checked is the open's own;
    // anything else means that the name changed in between.
    os::FileInfo again;
    if (!open.ok() && folder.InfoOf(name, again).ok() && again.id == info.id && again.kind == os::FileKind::kRegular)
      return CannotOpen(shownAs, open);
    if (tries == kTries)
      return Status::Conflict(shownAs + ": cannot open: another program replaced it each time it was checked (" +
                              std::to_string(kTries) + " tries); nothing was read");
  }
}

// Whether a stream loaded for an edit can be saved as the host writes it and
// read back: its saved text stays within the read limit. The saved form of a
// slot is at most kSlotGrowth bytes longer than the shortest text that holds
// it, so the text is written out only for a file near the limit.
Status CheckSavable(const std::string& path, const HostStream& stream, uint64_t fileSize) {
  constexpr uint64_t kSlotGrowth = 64, kStreamGrowth = 64;
  if (fileSize + kSlotGrowth * stream.lists.names.GetLength() + kStreamGrowth <= kMaxStreamFileBytes)
    return Status::Ok();
  size_t saved = 0;
  WriteStreamText(stream, size_t{1} << 20, [&saved](const std::string& piece) {
    saved += piece.size();
    return true;
  });
  if (saved <= kMaxStreamFileBytes) return Status::Ok();
  return Status::InvalidInput(path + ": cannot save: saved as the host writes it the file would be " +
                              std::to_string(saved) + " bytes, more than the " + MiB(kMaxStreamFileBytes) +
                              " that a stream file may hold, and could not be read again; nothing was changed");
}

Status TooLargeToSave(const std::string& path, size_t size) {
  return Status::InvalidInput(path + ": cannot save: the new version would be " + std::to_string(size) +
                              " bytes, more than the " + MiB(kMaxStreamFileBytes) +
                              " that a stream file may hold; the file was left as it was");
}

// The file that path names and its status; exists false for a new file.
// Only a symbolic link needs resolving: the save replaces the file in
// whichever directory path reaches it through, which is the file's own.
Status ResolveAndStat(const std::string& path, std::string& file, os::FileInfo& info, bool& exists) {
  exists = true;
  if (Status s = os::LinkStat(path, info); !s.ok()) {
    if (s.code() != StatusCode::kNotFound) return CannotOpen(path, s);
    file = path;
    exists = false;
    return Status::Ok();
  }
  if (info.kind != os::FileKind::kLink) {
    file = path;
    return Status::Ok();
  }
  Status s = os::RealPath(path, file);
  if (s.ok()) s = os::Stat(file, info);
  return s.ok() ? s : CannotOpen(path, s, " (a symbolic link)");
}

// An opened file as a stream of characters read in blocks, stopping past
// limit bytes (over), at a NUL byte (which the parser would take for the end
// of the text) or at a failure of the read.
class BlockReader : public std::streambuf {
 public:
  BlockReader(os::InputFile& input, uint64_t limit) : input_(input), limit_(limit) {}
  bool over() const { return over_; }
  bool nul() const { return nul_; }
  const Status& failure() const { return failure_; }

 protected:
  int_type underflow() override {
    if (over_ || nul_ || !failure_.ok()) return traits_type::eof();
    size_t got = 0;
    failure_ = input_.Read(block_, sizeof block_, got);
    if (!failure_.ok() || got == 0) return traits_type::eof();
    total_ += got;
    over_ = total_ > limit_;
    nul_ = std::memchr(block_, '\0', got) != nullptr;
    if (over_ || nul_) return traits_type::eof();
    setg(block_, block_, block_ + got);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  os::InputFile& input_;
  const uint64_t limit_;
  uint64_t total_ = 0;
  bool over_ = false;
  bool nul_ = false;
  Status failure_;
  char block_[1 << 16];
};

}  // namespace

Status SummarizeStreamFile(os::InputFile& input, const std::string& shownAs, StreamSummary& out) {
  auto reader = std::make_unique<BlockReader>(input, kMaxStreamFileBytes);
  std::istream in(reader.get());
  const Status s = SummarizeStreamText(in, shownAs, out);
  if (!reader->failure().ok()) return reader->failure().Prefixed(shownAs + ": cannot read: ");
  if (reader->over())
    return Status::InvalidInput(shownAs + ": grew beyond the " + MiB(kMaxStreamFileBytes) +
                                " that a stream file may hold while being read");
  if (reader->nul()) return Status::InvalidInput(shownAs + ": holds a NUL byte; a stream file is JSON text, which has none");
  return s;
}

Status OpenStreamFileIn(const os::Folder& folder, const std::string& name, const std::string& shownAs,
                        os::InputFile& input, os::FileInfo& info,
                        const std::function<Status(const os::FileInfo&)>& check) {
  return OpenChecked(folder, name, shownAs, input, info, check, false);
}

namespace {

// ReadStreamFile into a record or the host's lists.
template <typename Stream>
Status ReadInto(os::InputFile& input, const os::FileInfo& info, const std::string& shownAs, Stream& out) {
  try {
    std::string text;
    text.reserve(static_cast<size_t>(info.size));
    bool over = false;
    Status s = input.ReadAll(kMaxStreamFileBytes, text, over);
    if (!s.ok()) return s.Prefixed(shownAs + ": cannot read: ");
    if (over)
      return Status::InvalidInput(shownAs + ": grew beyond the " + MiB(kMaxStreamFileBytes) +
                                  " that a stream file may hold while being read");
    return ParseStreamText(text, shownAs, out);
  } catch (const std::bad_alloc&) {
    return Status::Io(shownAs + ": not enough memory to read it (" + std::to_string(info.size) + " bytes)");
  }
}

}  // namespace

Status ReadStreamFile(os::InputFile& input, const os::FileInfo& info, const std::string& shownAs, StreamRecord& out) {
  return ReadInto(input, info, shownAs, out);
}

Status LoadStreamFile(const std::string& path, LockedStreamFile& locked, HostStream& out) {
  Status s = ReadInto(locked.input, locked.status, path, out);
  locked.input.Close();
  if (!s.ok()) return s;
  try {
    return CheckSavable(path, out, locked.status.size);
  } catch (const std::bad_alloc&) {
    return Status::Io(path + ": not enough memory to check its saved size");
  }
}

Status LoadStreamFile(const std::string& path, StreamRecord& out, LockedStreamFile* locked) {
  if (locked) {
    HostStream stream;
    Status s = LoadStreamFile(path, *locked, stream);
    if (s.ok()) out = RecordOf(stream);
    return s;
  }
  // The type and size first, from the path, so that nothing is opened that
  // could block (a FIFO) or never end (a device); then again on the file
  // opened, which is what is read.
  os::FileInfo info;
  Status s;
  if (!(s = os::Stat(path, info)).ok()) return CannotOpen(path, s);
  if (!(s = CheckReadable(path, info)).ok()) return s;
  os::InputFile input;
  if (!(s = input.Open(path)).ok()) return CannotOpen(path, s);
  if (!(s = input.Info(info)).ok()) return s.Prefixed(path + ": cannot read: ");
  if (!(s = CheckReadable(path, info)).ok()) return s;
  return ReadStreamFile(input, info, path, out);
}

namespace {

// The save of an edit: write(replacement) writes the new version's text into
// it (a refusal there is the save's); then it is put in place.
Status SaveLocked(const std::string& path, LockedStreamFile* locked, SavedStream& report,
                  const std::function<Status(os::ReplacementFile&)>& write);

}  // namespace

Status SaveStreamFile(const std::string& path, const HostStream& stream, LockedStreamFile& locked,
                      SavedStream* saved) {
  SavedStream unused;
  SavedStream& report = saved ? *saved : unused;
  report = SavedStream();
  // Written in pieces as the text is made, and counted on beyond the limit
  // only to say how large it would be.
  return SaveLocked(path, &locked, report, [&](os::ReplacementFile& replacement) {
    uint64_t size = 0;
    Status written;
    WriteStreamText(stream, size_t{1} << 20, [&](const std::string& piece) {
      size += piece.size();
      if (size <= kMaxStreamFileBytes && written.ok()) written = replacement.Write(piece);
      return true;
    });
    if (size > kMaxStreamFileBytes) return TooLargeToSave(path, static_cast<size_t>(size));
    return written.ok() ? written : written.Prefixed(path + ": cannot save: ");
  });
}

Status SaveStreamFile(const std::string& path, const StreamRecord& record, LockedStreamFile* locked,
                      SavedStream* saved) {
  SavedStream unused;
  SavedStream& report = saved ? *saved : unused;
  report = SavedStream();
  const std::string text = StreamToText(record);
  if (text.size() > kMaxStreamFileBytes) return TooLargeToSave(path, text.size());

  if (!locked) {
    std::string file;
    os::FileInfo info;
    bool exists = true;
    Status s = ResolveAndStat(path, file, info, exists);
    if (!s.ok()) return s;
    // Keep the permissions, owner and group of the file being replaced; a
    // new file gets the usual permissions under the umask.
    hostsdk::AtomicFileOptions options;
    if (exists) {
      if (info.links > 1)
        return Status::InvalidInput(path + ": cannot save: the file has " + std::to_string(info.links) +
                                    " hard links, and a save would leave the others with the old version");
      options.mode = info.mode;
      options.owner = info.owner;
      options.group = info.group;
    } else {
      options.mode = os::NewFileMode();
    }
    s = hostsdk::WriteFileAtomically(file, text, options);
    report.replaced = report.durable = s.ok();
    return s.Prefixed(path + ": cannot save: ");
  }

  return SaveLocked(path, locked, report, [&](os::ReplacementFile& replacement) {
    const Status s = replacement.Write(text);
    return s.ok() ? s : s.Prefixed(path + ": cannot save: ");
  });
}

namespace {

Status SaveLocked(const std::string& path, LockedStreamFile* locked, SavedStream& report,
                  const std::function<Status(os::ReplacementFile&)>& write) {
  // The new version is written and synced beside the file; then, as close to
  // the rename as can be, the lock and the file are checked to be still the
  // ones that this edit locked and read.
  const os::FileInfo& read = locked->status;
  os::ReplacementFile& replacement = locked->replacement;
  Status s = write(replacement);
  if (!s.ok()) return s;
  s = replacement.Sync();
  if (!s.ok()) return s.Prefixed(path + ": cannot save: ");
  if (locked->lock && !(s = locked->lock->CheckStillHeld()).ok())
    return Status::Error(s.code(), s.message() + "; nothing was saved");
  os::FileInfo now;
  bool moved = false;
  if (!(s = CheckStillTheFileRead(path, *locked, now, moved)).ok()) return s;
  if (now.mode != read.mode || now.owner != read.owner || now.group != read.group) {
    if (!(s = replacement.Keep(KeepingOf(now))).ok()) return s.Prefixed(path + ": cannot save: ");
  }
  s = replacement.Replace();
  report.replaced = replacement.replaced();
  if (!report.replaced) return s.Prefixed(path + ": cannot save: ");
  if (moved) {
    std::string dir;
    if (locked->folder.CurrentPath(dir).ok()) report.movedTo = dir + "/" + locked->name;
  }
  if (!s.ok()) return Status::Io(path + ": saved, but " + s.message() + ", so the new version may not survive a power loss");
  report.durable = true;
  return Status::Ok();
}

}  // namespace

Status LockStreamForEdit(const std::string& path, const std::string& note, const StreamLockOptions& options,
                         StreamLock& lock, LockedStreamFile& locked, const os::Folder* folder,
                         const std::string& shownAs) {
  const std::string& shown = folder && !shownAs.empty() ? shownAs : path;
  locked.input.Close();
  locked.lock = nullptr;
  locked.user = os::EffectiveUser();
  os::FileInfo info;
  Status s;
  if (folder) {
    locked.file.clear();
    locked.name = path;
    if (!(s = folder->Reopen(locked.folder)).ok()) return CannotOpen(shown, s);
    if (!(s = locked.folder.InfoOf(path, info)).ok()) return CannotOpen(shown, s);
  } else if (!(s = OpenFolderOf(path, locked, info)).ok()) {
    return s;
  }
  const auto editable = [&](const os::FileInfo& status) {
    return CheckEditable(shown, locked.folder, locked.name, status, locked.user);
  };
  if (!(s = editable(info)).ok()) return s;
  if (!(s = lock.Acquire(locked.folder, locked.file.empty() ? shown : locked.file, shown, options, info, note,
                         locked.user)).ok())
    return s;
  // A holder that this one waited for may have replaced the file: then it is
  // checked again.
  if (!(s = OpenChecked(locked.folder, locked.name, shown, locked.input, info, editable, !lock.waited())).ok()) {
    lock.Release();
    return s;
  }
  locked.status = info;
  locked.lock = &lock;
  if (lock.leftoversPossible()) RemoveLeftoverTempFiles(locked.folder, locked.name);
  if (!(s = locked.replacement.Create(locked.folder, locked.name, KeepingOf(info))).ok()) {
    locked.input.Close();
    lock.Release();
    return Status::Error(s.code(), shown + ": cannot save: " + s.message());
  }
  return Status::Ok();
}

}  // namespace tolvik_host
