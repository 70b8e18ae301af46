#include "support/scripted_files.h"

#include <algorithm>
#include <memory>
#include <utility>

using namespace r5x;

namespace {
// One host file under the script's failures.
class ScriptedFile : public OpenFile {
 public:
  ScriptedFile(std::unique_ptr<OpenFile> host, const ScriptedFiles& script, bool created)
      : host_(std::move(host)), script_(script), created_(created) {}

  FileTransfer ReadBlock(std::span<uint8_t> block) override {
    if (script_.readFailure != 0) return {0, script_.readFailure};
    return host_->ReadBlock(block);
  }
  FileTransfer WriteBlock(std::span<const uint8_t> block) override {
    if (script_.writeFailure != 0) return {0, script_.writeFailure};
    size_t fits = block.size();
    if (script_.room) fits = std::min(fits, *script_.room - std::min(*script_.room, written_));
    const FileTransfer transfer = host_->WriteBlock(block.first(fits));
    written_ += transfer.count;
    return transfer;
  }
  FileStatus Close() override {
    if (!created_ || script_.closeFailure == 0) return host_->Close();
    host_->Discard();
    return script_.closeFailure;
  }
  void Discard() override { host_->Discard(); }

 private:
  std::unique_ptr<OpenFile> host_;
  const ScriptedFiles& script_;
  bool created_;
  size_t written_ = 0;
};

OpenedFile Scripted(OpenedFile host, const ScriptedFiles& script, bool created) {
  if (host.status != 0) return host;
  return {0, std::make_unique<ScriptedFile>(std::move(host.file), script, created)};
}
}  // namespace

FileStatus ScriptedFiles::Next(const std::vector<FileStatus>& script, int& calls) {
  const size_t n = static_cast<size_t>(calls++);
  return n < script.size() ? script[n] : FileStatus{0};
}

OpenedFile ScriptedFiles::OpenExisting(const std::string& name) {
  if (const FileStatus status = Next(opens, openCalls); status != 0) return {status, nullptr};
  return Scripted(HostFiles().OpenExisting(name), *this, false);
}

OpenedFile ScriptedFiles::Create(const std::string& name) {
  if (const FileStatus status = Next(creates, createCalls); status != 0) return {status, nullptr};
  return Scripted(HostFiles().Create(name), *this, true);
}
