/*
 * Gives tests a client for the link protocol over loopback TCP, the frame and record builders they
 * send, a one-shot UDP exchange, a child-process runner and an in-process server harness. A frame
 * is byte 1, a kind byte, a big-endian 16-bit length of everything after the first four bytes,
 * then the command byte and its data. LinkTestClient::request writes a request frame through send
 * and reads the next frame with readFrame, which reads the four-byte header and then the length it
 * names through readExact. CallBackListener accepts connections and wraps them with Adopt.
 * LinkServerHarness runs a LinkServer's loop on its own thread; run, advanceAndTick and the
 * destructor reach the server by posting work to that thread and waiting for it.
 */
#include "tests/support/link_test_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/bytes.h"
#include "core/event_log_sink.h"
#include "linkserver/link_frame.h"
#include "tests/support/wait.h"

namespace lark::test {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Each retry after EINTR starts the full timeout again. The result is true only when poll reports
// the descriptor ready; a timeout or error gives false.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

std::vector<uint8_t> LinkFrameOf(uint8_t kind, uint8_t command, const std::vector<uint8_t>& data) {
  // Sized once and copied: g++ 12 at -O2 reports a false -Warray-bounds on
  // a vector::insert after an initializer list here.
  std::vector<uint8_t> f(5 + data.size());
  // len counts the command byte plus the data. With three data bytes, f holds 8 bytes and len is
  // 4, stored as f[2]=0 and f[3]=4.
  const size_t len = f.size() - 4;
  f[0] = 1;
  f[1] = kind;
  f[2] = static_cast<uint8_t>(len >> 8);
  f[3] = static_cast<uint8_t>(len);
  f[4] = command;
  std::copy(data.begin(), data.end(), f.begin() + 5);
  return f;
}

std::vector<uint8_t> LinkRequestFrame(uint8_t command, std::vector<uint8_t> data) {
  return LinkFrameOf(1, command, data);
}

namespace {

// Appends a fixed field of exactly size bytes, zero-filled, and cuts s to fit. "ab" in a 4-byte
// field gives 'a','b',0,0. A string of exactly size bytes gets no zero after it.
void PutText(std::vector<uint8_t>& v, const std::string& s, size_t size) {
  const size_t at = v.size();
  v.resize(at + size, 0);
  std::copy_n(s.begin(), std::min(s.size(), size), v.begin() + static_cast<long>(at));
}

}  // namespace

std::vector<uint8_t> SessionUserRecord(const std::string& account, const std::string& password,
                                       uint8_t state) {
  // Layout: a zero byte, state, a 33-byte account, a 32-byte password and a final zero, 68 bytes
  // in all.
  std::vector<uint8_t> v{0, state};
  PutText(v, account, 33);
  PutText(v, password, 32);
  v.push_back(0);
  return v;
}

std::vector<uint8_t> AccountRecord(const std::string& account, const std::string& password,
                                   uint32_t level) {
  // The account goes in twice in 33-byte fields, then a 34-byte password, the level low byte
  // first, and the account again in 256 bytes: 360 bytes.
  std::vector<uint8_t> v;
  PutText(v, account, 33);
  PutText(v, account, 33);
  PutText(v, password, 34);
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(level >> (8 * i)));
  PutText(v, account, 256);
  return v;
}

std::vector<uint8_t> HistorySettings(const std::string& folder) {
  // The first byte is the sub-command, 1. The folder starts 372 bytes into the 8068-byte settings
  // that follow it.
  std::vector<uint8_t> v(1 + 8068, 0);
  v[0] = 1;
  std::copy(folder.begin(), folder.end(), v.begin() + 1 + 372);
  return v;
}

std::vector<uint8_t> DataRootChunk(const std::string& name, uint32_t size) {
  // Sub-command 5. The size sits 4 bytes and the name 8 bytes into the 264-byte chunk after it.
  std::vector<uint8_t> v(1 + 264, 0);
  v[0] = 5;
  putU32(Bytes(v), 1 + 4, size);
  std::copy(name.begin(), name.end(), v.begin() + 1 + 8);
  return v;
}

std::vector<uint8_t> EventRecord(int32_t number, const std::string& text) {
  // Sub-command 1, then the number at offset 1, the level at 5, the value 3 at 9 and the text from
  // 13.
  std::vector<uint8_t> d(1 + 268, 0);
  d[0] = 1;
  putU32(Bytes(d), 1, static_cast<uint32_t>(number));
  putU32(Bytes(d), 5, kLevelSerious);
  putU32(Bytes(d), 9, 3);
  std::copy(text.begin(), text.end(), d.begin() + 13);
  return d;
}

// Each attempt makes a fresh client, for up to 30 seconds. The last attempt is returned even when
// it never connected or got no hello reply, so callers still check it.
std::unique_ptr<LinkTestClient> OpenHelloedConsole(uint16_t port) {
  std::unique_ptr<LinkTestClient> console;
  Eventually(
      [&] {
        console = std::make_unique<LinkTestClient>(port);
        return console->connected() && console->request(kLinkCmdHello).has_value();
      },
      30000);
  return console;
}

LinkTestClient::LinkTestClient(uint16_t port) {
  // On a socket or connect failure fd_ ends at -1. TCP_NODELAY sends small frames at once instead
  // of holding them for coalescing.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}

std::unique_ptr<LinkTestClient> LinkTestClient::Adopt(int fd) {
  // The client owns fd from here on; its destructor closes it.
  std::unique_ptr<LinkTestClient> c(new LinkTestClient());
  c->fd_ = fd;
  return c;
}

LinkTestClient::~LinkTestClient() { close(); }

void LinkTestClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint16_t LinkTestClient::localPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

bool LinkTestClient::send(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Loops over partial writes. MSG_NOSIGNAL turns a write to a closed peer into an error return
    // instead of SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool LinkTestClient::readExact(uint8_t* out, size_t n, int timeoutMs) {
  // One deadline covers all partial reads, so all n bytes must arrive within timeoutMs. A timeout,
  // an error or the peer closing (recv returns 0) gives false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !WaitReadable(fd_, static_cast<int>(left))) return false;
    ssize_t got = recv(fd_, out + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::vector<uint8_t>> LinkTestClient::readFrame(int timeoutMs) {
  // The header and the body each get their own timeoutMs. The frame comes back with its header, so
  // byte 5 of a reply is the first byte after the command.
  if (fd_ < 0) return std::nullopt;
  std::vector<uint8_t> f(4);
  if (!readExact(f.data(), 4, timeoutMs)) return std::nullopt;
  const size_t len = (static_cast<size_t>(f[2]) << 8) | f[3];
  f.resize(4 + len);
  if (len > 0 && !readExact(f.data() + 4, len, timeoutMs)) return std::nullopt;
  return f;
}

bool LinkTestClient::waitClosed(int timeoutMs) {
  // True only when the next read sees an orderly close or a reset. If data is waiting instead, one
  // byte of it is consumed and the result is false.
  if (fd_ < 0 || !WaitReadable(fd_, timeoutMs)) return false;
  uint8_t b;
  ssize_t n = recv(fd_, &b, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Also false when the socket is already closed, so "quiet" never means "gone".
bool LinkTestClient::quietFor(int ms) { return fd_ >= 0 && !WaitReadable(fd_, ms); }

std::optional<std::vector<uint8_t>> LinkTestClient::request(uint8_t command,
                                                            std::vector<uint8_t> data) {
  // Takes whatever frame arrives next, with readFrame's default timeout. Nothing checks that it
  // answers this command.
  if (!send(LinkRequestFrame(command, std::move(data)))) return std::nullopt;
  return readFrame();
}

CallBackListener::CallBackListener() {
  // Port 0 lets the kernel choose a free port; the chosen one is read back afterwards.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 5) != 0) {
    return;
  }
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

CallBackListener::~CallBackListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<LinkTestClient> CallBackListener::accept(int timeoutMs) {
  if (fd_ < 0 || !WaitReadable(fd_, timeoutMs)) return nullptr;
  // A fresh connection is handed to a new client that owns it.
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return LinkTestClient::Adopt(fd);
}

std::optional<std::vector<uint8_t>> UdpExchange(uint16_t port, const std::vector<uint8_t>& request,
                                                int timeoutMs) {
  // Sends one datagram and takes the first one back within timeoutMs. A longer reply is cut to
  // 2048 bytes, and an empty reply gives an empty vector, not nullopt.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in a = Loopback(port);
  std::optional<std::vector<uint8_t>> answer;
  if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
          static_cast<ssize_t>(request.size()) &&
      WaitReadable(fd, timeoutMs)) {
    std::vector<uint8_t> buf(2048);
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n >= 0) {
      buf.resize(static_cast<size_t>(n));
      answer = std::move(buf);
    }
  }
  ::close(fd);
  return answer;
}

int RunProgram(const std::vector<std::string>& argv, std::string& out, bool withStderr) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The parent closes its write end before reading, so read returns 0 once every holder of that
  // end has exited. args[0] must be a path, because posix_spawn does not search PATH.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (withStderr) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  out.clear();
  char buf[512];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Gives the exit code, 128 plus the signal for a killed child, or -1 when the pipe or the spawn
  // fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

LinkServerHarness::LinkServerHarness(LinkServerOptions options) {
  server = std::make_unique<LinkServer>(loop, clock, log, queues, services, options);
  server->setSystemTexts([](int n) {
    return n == kTextConsoleConnected      ? std::string("Console %s connected")
           : n == kTextConsoleDisconnected ? std::string("Console %s disconnected")
                                           : std::string();
  });
  // started needs both start and listening. The loop thread begins only afterwards, so the calls
  // above run on the constructing thread.
  started = server->start() && server->listening();
  thread_ = std::thread([this] { loop.run(); });
}

LinkServerHarness::~LinkServerHarness() {
  // The server is destroyed on the loop thread before the loop stops.
  run([this] { server.reset(); });
  loop.quit();
  thread_.join();
}

void LinkServerHarness::run(const std::function<void()>& f) {
  std::promise<void> done;
  // The caller blocks until f has run on the loop thread, so the by-reference captures outlive
  // their use.
  loop.post([&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

void LinkServerHarness::advanceAndTick(uint32_t ms) {
  // Moves the test clock forward first, so the tick on the loop thread sees the new time.
  clock.advance(ms);
  run([this] { server->tick(); });
}

bool LinkServerHarness::waitFor(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Checks cond through get<bool> every 2 ms until it holds or the deadline passes.
  while (std::chrono::steady_clock::now() < deadline) {
    if (get<bool>(cond)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace lark::test
