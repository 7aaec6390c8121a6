#pragma once
// A web server for the wizard's tests on 127.0.0.1 (a port of the system's
// choosing): it answers each path it was given with that page, keeps every
// connection to a path it was told to hang on open without an answer until it
// stops, and remembers the paths asked for. One thread of its own; stopped
// and joined by the destructor.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class LocalWebServer {
 public:
  LocalWebServer(std::map<std::string, std::string> pages, std::set<std::string> hanging)
      : pages_(std::move(pages)), hanging_(std::move(hanging)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    if (::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalWebServer() {
    if (thread_.joinable()) {
      char byte = 0;
      (void)!::write(stop_[1], &byte, 1);
      thread_.join();
    }
    for (int fd : held_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
    if (stop_[0] >= 0) ::close(stop_[0]);
    if (stop_[1] >= 0) ::close(stop_[1]);
  }
  LocalWebServer(LocalWebServer const&) = delete;
  LocalWebServer& operator=(LocalWebServer const&) = delete;

  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0) break;
        ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string path;
      std::string::size_type space = request.find(' ');
      if (space != std::string::npos)
        path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(path);
      }
      if (hanging_.count(path)) {
        held_.push_back(client);  // never answered
        continue;
      }
      auto page = pages_.find(path);
      std::string body = page == pages_.end() ? "not here" : page->second;
      std::string response = std::string("HTTP/1.1 ") +
                             (page == pages_.end() ? "404 Not Found" : "200 OK") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!::write(client, response.data(), response.size());
      ::close(client);
    }
  }

  std::map<std::string, std::string> pages_;
  std::set<std::string> hanging_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::vector<int> held_;  // the serving thread's until it is joined
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};
