// Serves the built web client from one folder: real files with their MIME
// type, index.html for any other path (the client routes in the page), and
// nothing outside the folder.
#pragma once

#include <filesystem>
#include <string_view>

#include <httplib.h>

namespace tpv::server {

class StaticFiles {
 public:
  // root must be an existing folder; throws std::filesystem::filesystem_error otherwise.
  explicit StaticFiles(const std::filesystem::path& root);

  void serve(const httplib::Request& req, httplib::Response& res) const;

  static std::string_view mimeTypeFor(const std::filesystem::path& file);

 private:
  bool sendFile(const std::filesystem::path& file, httplib::Response& res) const;

  std::filesystem::path root_;  // canonical
};

}  // namespace tpv::server
