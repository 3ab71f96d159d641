#pragma once
// Starting and stopping the project's test doubles (tests/support/*-sim,
// Python 3) from GoogleTest: the simulated Ravencoin node, the IPFS
// stand-in, the ElectrumX-style responder and the explorer / attack-cost
// stand-in. Everything listens on 127.0.0.1 only, on free ports, with its
// files in a temporary folder that is removed at the end.
//
// Standard library and POSIX only (fork/exec with argument vectors, no
// shell), so any test program can use it.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qs::test {

namespace fs = std::filesystem;

// Folder of the doubles (tests/support in the source tree).
fs::path sim_support_dir();

// The whole content of a file; empty when it cannot be read.
std::string read_text(const fs::path& path);

// A port on 127.0.0.1 that was free a moment ago, and that no other test
// process draws while this one runs.
int free_loopback_port();

// The file whose lock (flock) holds a drawn port against other processes.
fs::path loopback_port_claim_file(int port);

// A port on 127.0.0.1 where nothing answers for as long as this lives: bound
// and never listening, so a connection is refused at once and no other
// server (of this test or a test running beside it) can take the port.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A folder holding "ravend" and "ipfs" links to the doubles, to put first on
// PATH when code under test looks the programs up by name.
fs::path sim_bin_dir();

// One child process started by argument vector in its own session, standard
// output and error going to files that can be read at any time.
class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();  // terminate() when still running
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // argv[0] is the program path. env: added to (or replacing in) this
  // process's environment. Output files live in out_dir.
  bool spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& out_dir, std::string* error = nullptr);
  pid_t pid() const { return pid_; }
  bool running();                        // reaps the child once it has ended
  int wait_exit(double timeout_seconds);  // exit code, 128+signal, or -1 on time-out
  // SIGTERM, wait up to grace_seconds, then SIGKILL; always reaps.
  void terminate(double grace_seconds = 20);
  std::string stdout_text() const;
  std::string stderr_text() const;
  int exit_status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path out_, err_;
};

// An answer of an HTTP exchange; status 0 when no answer came (refused,
// dropped, timed out).
struct HttpReply {
  int status = 0;
  std::string body;
};

// One HTTP/1.1 request on a fresh connection to 127.0.0.1:port.
// auth: "user:password" for basic authentication, empty for none.
HttpReply http_request(int port, const std::string& method, const std::string& path, const std::string& body,
                       const std::string& auth = "", const std::string& content_type = "application/json",
                       double timeout_seconds = 60);

struct SimNodeOptions {
  std::string chain = "regtest";  // "main", "test" or "regtest"
  bool cookie_auth = false;       // true: no rpcuser/rpcpassword; the node writes ".cookie"
  std::vector<std::string> conf_lines;  // more lines for "dorod.conf"
  std::vector<std::string> args;        // more command-line arguments
  std::map<std::string, std::string> env;
  bool daemon_flag_zero = true;  // pass "-daemon=0" like the program does
};

// The simulated node. The data folder is a fresh temporary folder; its
// "dorod.conf" gets the chain switch, rpcport and (unless cookie_auth)
// rpcuser/rpcpassword, then conf_lines. The node is started with
// "-conf=<data folder>/dorod.conf" (left to itself it reads "raven.conf").
class SimNode {
 public:
  explicit SimNode(SimNodeOptions options = {});
  ~SimNode();  // stop()
  SimNode(const SimNode&) = delete;
  SimNode& operator=(const SimNode&) = delete;

  // Starts the node and waits (up to 60 s) until it answers a call. False
  // when it exited or never answered; see last_error() and stderr_text().
  bool start();
  // Asks the node to stop (RPC "stop", then SIGTERM), waits for it to end
  // and for its data folder lock to be free, and reaps it.
  void stop();
  // Starts again on the same data folder and port (after stop()).
  bool restart(const std::vector<std::string>& extra_args = {});
  bool running() { return proc_.running(); }

  int port() const { return port_; }
  const fs::path& datadir() const { return datadir_; }
  fs::path netdir() const;  // datadir, or its "regtest"/"testnet7" folder
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  std::string credentials() const;  // "user:password"; read from ".cookie" with cookie_auth
  SimProcess& process() { return proc_; }
  std::string stderr_text() const { return proc_.stderr_text(); }
  const std::string& last_error() const { return error_; }
  // The command line that start() uses (argv, program first).
  std::vector<std::string> command_line() const;

  // A JSON-RPC 1.0 call; params is JSON text (an array).
  HttpReply call(const std::string& method, const std::string& params_json = "[]", double timeout_seconds = 60);
  // The "result" member of a successful call as JSON text; empty on failure.
  std::string result(const std::string& method, const std::string& params_json = "[]");

  // Failures of the next `count` calls of `method` ("*" for any): "delay",
  // "drop", "drop_after", "not_json", "not_json_after", "no_result",
  // "error", "status". extra_json: more members of the rule, e.g.
  // "\"code\":-4,\"message\":\"x\"" or "\"status\":500".
  void fault(const std::string& kind, const std::string& method = "*", double seconds = 0, int count = 1,
             const std::string& extra_json = "");
  void clear_faults();
  void refuse_for(double seconds);  // stop listening for a while
  std::string generate(int blocks);  // blocks mined by "the network"; JSON array of hashes
  // An outside payment to address (RVN amount as text, e.g. "1.5").
  std::string receive(const std::string& address, const std::string& amount, int confirmations = 0);
  void set_sync(long headers, double blocks_per_second, bool stalled = false);
  void set_peers(int count);
  void set_peers_json(const std::string& peers_array_json);

 private:
  bool write_conf();
  SimNodeOptions options_;
  TempDir dir_;
  fs::path datadir_;
  SimProcess proc_;
  int port_ = 0;
  std::string user_, password_, error_;
  std::vector<std::string> extra_args_;
};

// A helper double that prints "listening on 127.0.0.1:<port>" when ready:
// "electrum-sim", "explorer-sim", or "ipfs-sim daemon".
class SimService {
 public:
  SimService() = default;
  ~SimService() { stop(); }
  SimService(const SimService&) = delete;
  SimService& operator=(const SimService&) = delete;

  // program: the file name under sim_support_dir(). False when it did not
  // report its port within 60 s.
  bool start(const std::string& program, const std::vector<std::string>& args = {},
             const std::map<std::string, std::string>& env = {});
  void stop() { proc_.terminate(5); }
  int port() const { return port_; }
  SimProcess& process() { return proc_; }
  const fs::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  SimProcess proc_;
  int port_ = 0;
};

}  // namespace qs::test
