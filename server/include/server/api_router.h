// A small table of /api routes: a path pattern with one handler per method.
// Kept apart from httplib's own routing so that a known path with the wrong
// method answers 405 (with Allow) and an unknown path 404, both as JSON.
#pragma once

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

namespace tpv::server {

class ApiRouter {
 public:
  // match[1..] hold the pattern's capture groups.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch& match)>;

  // pattern must match the whole path, e.g. R"(/api/products/([^/]+))".
  void add(const std::string& method, const std::string& pattern, Handler handler);

  // Runs the matching handler, or answers 405 / 404.
  void handle(const httplib::Request& req, httplib::Response& res) const;

 private:
  struct Route {
    std::string pattern;
    std::regex regex;
    std::map<std::string, Handler> byMethod;
  };
  std::vector<Route> routes_;
};

}  // namespace tpv::server
