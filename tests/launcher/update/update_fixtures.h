#pragma once
// Fixtures of the update tests: a real HTTPS server on 127.0.0.1 (Python's
// http.server with ssl, started per test, stopped when the object goes), a
// self-signed certificate made by openssl, and an Ed25519 signing key made and
// used by openssl, whose public half our code checks against.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/tools.h"

namespace tovrin::update::test {

namespace fs = std::filesystem;
using tn::test::runCommand;
using tn::test::shellQuote;

inline void run(const std::string& command) {
    if (runCommand(command).exitCode != 0)
        throw std::runtime_error("command failed: " + command);
}

// Proxy variables would send our requests elsewhere; the tests talk to
// 127.0.0.1 only.
class NoProxyEnv {
  public:
    NoProxyEnv() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
              "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"})
            env_.set(name, std::nullopt);
    }

  private:
    tn::test::ScopedEnv env_;
};

// A self-signed certificate and its key for the given host names (openssl
// subjectAltName syntax, e.g. "IP:127.0.0.1,DNS:localhost").
struct Certificate {
    fs::path cert;
    fs::path key;
};

inline Certificate makeCertificate(const fs::path& dir, const std::string& name, const std::string& cn,
                                   const std::string& altNames) {
    tn::test::requireTool("openssl");
    Certificate c{dir / (name + ".pem"), dir / (name + ".key")};
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " +
        shellQuote(c.key.string()) + " -out " + shellQuote(c.cert.string()) + " -subj " +
        shellQuote("/CN=" + cn) + " -addext " + shellQuote("subjectAltName=" + altNames) + " 2>/dev/null");
    return c;
}

// An Ed25519 key pair made by openssl; signs files with `openssl pkeyutl -rawin`.
class SigningKey {
  public:
    explicit SigningKey(const fs::path& dir) : secret_(dir / "release-signing.pem") {
        tn::test::requireTool("openssl");
        tn::test::requireTool("base64");
        run("openssl genpkey -algorithm ed25519 -out " + shellQuote(secret_.string()));
        // The DER form of an Ed25519 public key ends with the 32 raw key bytes.
        publicBase64_ = runCommand("openssl pkey -in " + shellQuote(secret_.string()) +
                                   " -pubout -outform DER | tail -c 32 | base64 -w 0")
                            .out;
    }
    const std::string& publicBase64() const { return publicBase64_; }

    // Writes <file>.sig: Base64 of the detached signature, wrapped at `wrap`
    // columns (0: one line) and ended by a line feed.
    std::string sign(const fs::path& file, int wrap = 60) const {
        const fs::path raw = file.string() + ".sigbin";
        run("openssl pkeyutl -sign -rawin -inkey " + shellQuote(secret_.string()) + " -in " +
            shellQuote(file.string()) + " -out " + shellQuote(raw.string()));
        const std::string text =
            runCommand("base64 -w " + std::to_string(wrap) + " " + shellQuote(raw.string())).out;
        fs::remove(raw);
        tn::test::writeText(file.string() + ".sig", text);
        return text;
    }

  private:
    fs::path secret_;
    std::string publicBase64_;
};

// The HTTPS server script, started with its standard input as a lifeline: it
// stops when that pipe closes (the object is destroyed or the test dies).
class HttpsServer {
  public:
    HttpsServer(const Certificate& cert, const fs::path& root) {
        tn::test::requireTool("python3");
        const std::string script = (tn::test::sourceDir() / "tests/launcher/update/https_server.py").string();
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const std::string c = cert.cert.string(), k = cert.key.string(), r = root.string();
            ::execlp("python3", "python3", script.c_str(), "--cert", c.c_str(), "--key", k.c_str(), "--root",
                     r.c_str(), "--lifetime", "300", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        lifeline_ = in[1];
        std::string line;
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        ::close(out[0]);
        if (line.empty()) {
            stop();
            throw std::runtime_error("the HTTPS test server did not start");
        }
        port_ = std::stoi(line);
    }
    ~HttpsServer() { stop(); }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(port_) + path;
    }

  private:
    void stop() {
        if (lifeline_ >= 0)
            ::close(lifeline_);
        lifeline_ = -1;
        if (pid_ <= 0)
            return;
        // The server ends on its own once the lifeline closes; give it ten
        // seconds, then end it by its id.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int lifeline_ = -1;
    int port_ = 0;
};

// A TempDir with a certificate for 127.0.0.1/localhost, a signing key and a
// folder of served files, plus a running server.
class ServedRelease {
  public:
    ServedRelease()
        : cert_(makeCertificate(dir_.path(), "server", "localhost", "IP:127.0.0.1,DNS:localhost")),
          key_(dir_.path()),
          files_((fs::create_directories(dir_.path() / "www"), dir_.path() / "www")),
          server_(cert_, files_) {}

    const fs::path& files() const { return files_; }
    const fs::path& dir() const { return dir_.path(); }
    const Certificate& cert() const { return cert_; }
    const SigningKey& key() const { return key_; }
    const HttpsServer& server() const { return server_; }
    std::string fileUrl(const std::string& name) const { return server_.url("/files/" + name); }

  private:
    NoProxyEnv noProxy_;
    tn::test::TempDir dir_;
    Certificate cert_;
    SigningKey key_;
    fs::path files_;
    HttpsServer server_;
};

inline std::string sha256sum(const fs::path& file) {
    tn::test::requireTool("sha256sum");
    return runCommand("sha256sum " + shellQuote(file.string())).out.substr(0, 64);
}

}  // namespace tovrin::update::test
