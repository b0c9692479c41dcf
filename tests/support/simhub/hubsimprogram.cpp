/*
 * Runs the simulated hub on a raw pseudo-terminal, with a SimHub (optionally loaded from a state
 * file), a SimHubLink that carries the pty bytes to and from the hub, and a SimHubControl fed JSON
 * lines from a Unix socket and from standard input. runHubSim polls the pty master, the listener,
 * stdin and each client every LOOP_MS or sooner. Each pass it hands pty input to the link, answers
 * complete control lines, then takes the link's output and writes what the pty accepts. After
 * control answers and each pass, updateList brings the port list entry in line with whether the
 * hub is plugged and under which USB serial. On exit it restores stdin's flags and removes the
 * entry, and the ControlSocket destructor removes the socket and its folder.
 */
#include "simhub/hubsimprogram.h"

#include "simhub/simhub.h"
#include "simhub/simhubcontrol.h"
#include "simhub/simhublink.h"
#include "simhub/simportlist.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

// It also bounds how long a stop flag that was set goes unnoticed.
constexpr int LOOP_MS = 5;                     // engine ticks and held answers are looked at this often
// 8 MiB. It is checked against the unfinished rest left after the complete lines are split off, so
// only a single line longer than this fails.
constexpr size_t MAX_CONTROL_LINE = 8u << 20;  // a state JSON fits; longer lines end the connection
// 1 MiB. A client holding more than this is dropped, while for the editor the oldest bytes are
// discarded instead.
constexpr size_t MAX_PENDING_OUTPUT = 1u << 20; // bytes kept for a reader that does not read
// Once this many clients are connected, further connections wait in the listener's backlog until
// one closes.
constexpr size_t MAX_CLIENTS = 16;
// 64 MiB. readFile checks it after each 64 KiB chunk, so it refuses a file as soon as the file
// passes this size.
constexpr size_t MAX_STATE_FILE = 64u << 20;

// Move-only owner of one descriptor, with -1 meaning none. It closes the descriptor on destruction
// and before taking another, and the declared move constructor makes copying unavailable.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : m_fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        // The self-move check keeps reset() from closing the descriptor that is about to be taken
        // over.
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    // Gives up ownership without closing, which is how a move hands the descriptor over.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Adds O_NONBLOCK and keeps the other status flags. The fcntl results are not checked.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes what the descriptor takes now; the rest stays queued.
bool flushSome(int fd, std::string &pending)
{
    // Example: with 10 bytes pending, a write that takes 4 erases them and loops. If the next
    // write gives EAGAIN, the result is true with 6 bytes still queued.
    while (!pending.empty()) {
        const ssize_t n = ::write(fd, pending.data(), pending.size());
        if (n > 0) {
            pending.erase(0, size_t(n));
            continue;
        }
        // "Would block" and an interrupted write mean the caller should try again later, so true.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        // Any other error, or a write of 0, gives false and leaves the bytes in place.
        return false;
    }
    return true;
}

// The master is what the loop reads and writes. The slave path is what gets printed and listed for
// the editor.
struct Pty
{
    Fd master;
    Fd slave; // kept open: the path stays valid and the terminal stays raw while the editor closes it
    std::string path;

    bool open(std::string *error)
    {
        // grantpt and unlockpt must both succeed before the slave can be opened by name.
        master = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
            *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        char name[256];
        if (::ptsname_r(master.get(), name, sizeof name) != 0) {
            *error = "cannot name the pseudo-terminal";
            return false;
        }
        path = name;
        // The slave is opened here so raw mode can be set on it and kept: no echo, no line editing
        // and no newline translation.
        slave = Fd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios tio;
        if (slave.get() < 0 || ::tcgetattr(slave.get(), &tio) != 0) {
            *error = "cannot open " + path;
            return false;
        }
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) {
            *error = "cannot set " + path + " to raw mode";
            return false;
        }
        // Non-blocking, so reads and writes in the loop never stall. poll reports when data is
        // ready.
        setNonBlocking(master.get());
        return true;
    }
};

// Listens on a Unix stream socket. The destructor closes the listener, unlinks the path only if
// bind succeeded (m_path is set only then), and afterwards removes the temporary folder, which is
// empty by that point.
class ControlSocket
{
public:
    ~ControlSocket()
    {
        m_listener.reset();
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
    }

    bool listen(const std::string &requested, std::string *error)
    {
        std::string path = requested;
        if (path.empty()) {
            // An empty or unset TMPDIR falls back to /tmp.
            const char *tmp = std::getenv("TMPDIR");
            std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentrel-hubsim-XXXXXX";
            // mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed.
            if (!::mkdtemp(folder.data())) {
                *error = std::string("cannot make a private folder: ") + std::strerror(errno);
                return false;
            }
            m_folder = folder; // mkdtemp makes it 0700
            path = folder + "/control.sock";
        }
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // sun_path must also hold the terminating NUL, so a path whose length equals its size is
        // refused.
        if (path.size() >= sizeof address.sun_path) {
            *error = "control socket path too long: " + path;
            return false;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Non-blocking, so accept4 in the loop returns at once if the connecting client is already
        // gone.
        m_listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (m_listener.get() < 0 || ::bind(m_listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            *error = "cannot bind " + path + ": " + std::strerror(errno);
            return false;
        }
        m_path = path;
        ::chmod(path.c_str(), 0600);
        if (::listen(m_listener.get(), 8) != 0) {
            *error = std::string("cannot listen: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    int fd() const { return m_listener.get(); }
    const std::string &path() const { return m_path; }

private:
    Fd m_listener;
    std::string m_path;
    std::string m_folder;
};

// input holds bytes of a line not yet complete; output holds answers not yet written.
struct Client
{
    Fd fd;
    std::string input;
    std::string output;
};

// Splits complete lines off `input` and answers each; false when a line grew too long.
bool answerLines(std::string &input, std::string &output, SimHubControl &control)
{
    // Example: the input "a\r\n\n b" answers "a", skips the empty line and keeps " b" for the next
    // read. Blank lines get no answer, so there can be fewer answers than lines.
    for (size_t end; (end = input.find('\n')) != std::string::npos;) {
        std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        output += control.handleLine(line) + "\n";
    }
    return input.size() <= MAX_CONTROL_LINE;
}

// Only plain digits are accepted, so signs and spaces are refused. At most 10 digits means stoull
// can neither throw nor overflow. Example: "256" with max 255 gives false.
bool parseNumber(const std::string &text, uint64_t max, uint64_t *out)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::stoull(text);
    return *out <= max;
}

bool readFile(const std::string &path, std::string *text, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string content;
    char chunk[65536];
    // The last read fails at end of file but still leaves its bytes in gcount, so the second
    // condition appends them.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        content.append(chunk, size_t(in.gcount()));
        if (content.size() > MAX_STATE_FILE) {
            *error = path + " is too large";
            return false;
        }
    }
    *text = std::move(content);
    return true;
}

} // namespace

std::string hubSimUsage()
{
    return "usage: zentrel-hubsim [--serial ZT-0000001] [--firmware 1.16.8] [--hardware 1.0.0] [--model 1]\n"
           "                      [--mode 2] [--presets 8] [--name TEXT] [--state FILE]\n"
           "                      [--port-list FILE] [--control PATH] [--no-stdin]\n"
           "                      [--bootloader 1.0.1] [--firmware-dump FILE]\n"
           "Prints the pseudo-terminal path, then \"control <socket path>\"; JSON control lines on the\n"
           "socket and on standard input.\n";
}

// Works on a copy of *out, so a bad argument leaves *out untouched, while values already set (such
// as the port list from the environment) survive. A repeated option keeps its last value.
bool parseHubSimOptions(const std::vector<std::string> &args, HubSimOptions *out, std::string *error)
{
    HubSimOptions options = *out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--no-stdin") {
            options.readStdin = false;
            continue;
        }
        // This runs before the name is checked, so an unknown option given last is reported as
        // missing a value.
        if (i + 1 >= args.size()) {
            *error = "unknown option or missing value: " + arg;
            return false;
        }
        const std::string &value = args[++i];
        uint64_t n = 0;
        if (arg == "--serial") {
            // Whitespace in the serial number is refused.
            if (value.empty() || value.size() > 32 || value.find_first_of(" \t\r\n") != std::string::npos) {
                *error = "--serial takes a serial number without spaces";
                return false;
            }
            options.config.serial = value;
        } else if (arg == "--firmware" || arg == "--hardware" || arg == "--bootloader") {
            uint32_t word = 0;
            if (!simParseVersion(value, &word)) {
                *error = arg + " takes a version such as 1.16.8";
                return false;
            }
            (arg == "--firmware" ? options.config.firmwareVersion
                                 : arg == "--hardware" ? options.config.hardwareVersion : options.config.bootloaderVersion) = word;
        } else if (arg == "--firmware-dump") {
            options.config.firmwareDumpPath = value;
        } else if (arg == "--model" || arg == "--mode") {
            // Both accept 0 to 255.
            if (!parseNumber(value, 255, &n)) {
                *error = arg + " takes a number";
                return false;
            }
            (arg == "--model" ? options.config.model : options.config.mode) = uint32_t(n);
        } else if (arg == "--presets") {
            // Example: "0" and "129" are both refused. The accepted range fits the uint8_t it is
            // stored in.
            if (!parseNumber(value, 128, &n) || n == 0) {
                *error = "--presets takes 1 to 128";
                return false;
            }
            options.config.presetCount = uint8_t(n);
        } else if (arg == "--name") {
            // The limit counts bytes, not characters.
            if (value.size() > 32) {
                *error = "--name takes at most 32 bytes";
                return false;
            }
            options.config.deviceName = value;
        } else if (arg == "--state") {
            options.stateFile = value;
        } else if (arg == "--port-list") {
            options.portList = value;
        } else if (arg == "--control") {
            options.controlPath = value;
        } else {
            *error = "unknown option: " + arg;
            return false;
        }
    }
    *out = options;
    return true;
}

// Setup runs in this order: pty, hub, state, socket, list entry, and only then the two address
// lines. A failure before that point returns 1 without writing to out, so a parent waiting for the
// lines reads end of output. Otherwise the result is 0, even when poll fails.
int runHubSim(const HubSimOptions &options, std::ostream &out, std::ostream &err, const std::atomic<bool> *stop)
{
    std::string error;
    Pty pty;
    if (!pty.open(&error)) {
        err << "zentrel-hubsim: " << error << "\n";
        return 1;
    }
    SimHub hub(options.config, std::make_shared<SteadySimClock>());
    if (!options.stateFile.empty()) {
        std::string text;
        nlohmann::json state;
        // A read or parse failure fills error. The check below then stops before loadState is
        // reached with a null state.
        if (readFile(options.stateFile, &text, &error)) {
            state = nlohmann::json::parse(text, nullptr, false);
            if (state.is_discarded())
                error = options.stateFile + " is not JSON";
        }
        if (!error.empty() || !hub.loadState(state, &error)) {
            err << "zentrel-hubsim: " << error << "\n";
            return 1;
        }
    }
    SimHubLink link(hub);
    SimHubControl control(hub);

    ControlSocket socket;
    if (!socket.listen(options.controlPath, &error)) {
        err << "zentrel-hubsim: " << error << "\n";
        return 1;
    }

    // The port list names the port while the hub is plugged in.
    std::optional<std::string> listed;
    // Writes the file only when the wanted entry differs from the one last listed. On failure,
    // listed keeps its old value, so the next call tries again. Example: on a Reboot, isPlugged
    // turns false and the entry is removed; once the hub is back, its current usbSerial is listed.
    const auto updateList = [&]() {
        const std::optional<std::string> wanted =
            hub.isPlugged() ? std::optional<std::string>(hub.usbSerial()) : std::nullopt;
        if (options.portList.empty() || wanted == listed)
            return;
        std::string listError;
        if (setSimPortListEntry(options.portList, pty.path, wanted, &listError))
            listed = wanted;
        else
            err << "zentrel-hubsim: " << listError << "\n";
    };
    updateList();
    // Flushed so a parent reading through a pipe gets both lines at once.
    out << pty.path << "\ncontrol " << socket.path() << "\n" << std::flush;

    std::vector<std::unique_ptr<Client>> clients;
    std::string toEditor;
    std::string stdinBuffer;
    bool stdinOpen = options.readStdin;
    // Standard input may be a terminal shared with a shell: its flags are put back at the end.
    const int stdinFlags = stdinOpen ? ::fcntl(STDIN_FILENO, F_GETFL) : -1;
    if (stdinOpen)
        setNonBlocking(STDIN_FILENO);

    while (!(stop && *stop)) {
        std::vector<pollfd> fds;
        // The order pty, listener, stdin, clients is fixed, because the revents indexes below
        // depend on it. POLLOUT is asked for only while bytes are queued, so an idle writable
        // descriptor does not wake poll.
        fds.push_back({pty.master.get(), short(POLLIN | (toEditor.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({socket.fd(), POLLIN, 0});
        // A descriptor of -1 makes poll skip the entry while keeping its index.
        fds.push_back({stdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
        for (const auto &client : clients)
            fds.push_back({client->fd.get(), short(POLLIN | (client->output.empty() ? 0 : POLLOUT)), 0});
        // EINTR, as from SIGINT or SIGTERM, is not treated as a failure. The loop goes on and its
        // condition reads the stop flag.
        if (::poll(fds.data(), fds.size(), LOOP_MS) < 0 && errno != EINTR) {
            err << "zentrel-hubsim: poll failed: " << std::strerror(errno) << "\n";
            break;
        }

        if (fds[0].revents & POLLIN) {
            uint8_t chunk[4096];
            const ssize_t n = ::read(pty.master.get(), chunk, sizeof chunk);
            if (n > 0)
                link.receiveBytes(chunk, size_t(n));
        }

        // At the limit, nothing is accepted.
        if ((fds[1].revents & POLLIN) && clients.size() < MAX_CLIENTS) {
            Fd accepted(::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (accepted.get() >= 0) {
                auto client = std::make_unique<Client>();
                client->fd = std::move(accepted);
                clients.push_back(std::move(client));
            }
        }

        // POLLHUP also leads to a read, so the end of input shows up as a read of 0.
        if (stdinOpen && (fds[2].revents & (POLLIN | POLLHUP))) {
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break; // the controlling process went away
            if (n > 0) {
                stdinBuffer.append(chunk, size_t(n));
                std::string answers;
                // The oversized line is discarded, and one error answer follows the answers to the
                // complete lines that came before it.
                if (!answerLines(stdinBuffer, answers, control)) {
                    stdinBuffer.clear();
                    answers += "{\"ok\":false,\"error\":\"line too long\"}\n";
                }
                updateList(); // before the answer: an unplug has happened once it is answered
                out << answers << std::flush;
            }
        }

        const size_t polledClients = fds.size() - 3; // a client accepted above waits for the next poll
        for (size_t i = 0; i < polledClients; ++i) {
            Client &client = *clients[i];
            const short events = fds[3 + i].revents;
            bool keep = true;
            // A read of 0 or a hard error drops the client. Its answers are flushed in the same
            // pass.
            if (events & (POLLIN | POLLHUP)) {
                char chunk[65536];
                const ssize_t n = ::read(client.fd.get(), chunk, sizeof chunk);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    keep = false;
                } else if (n > 0) {
                    client.input.append(chunk, size_t(n));
                    keep = answerLines(client.input, client.output, control);
                    updateList(); // before the answer goes out
                }
            }
            if (keep && !flushSome(client.fd.get(), client.output))
                keep = false;
            // A client that stops reading is dropped once its answers pass the cap.
            if (client.output.size() > MAX_PENDING_OUTPUT)
                keep = false;
            // Reset instead of erased, so clients[i] stays aligned with fds[3 + i] for the rest of
            // this loop. The null entries are removed just below.
            if (!keep)
                clients[i].reset();
        }
        std::erase_if(clients, [](const std::unique_ptr<Client> &client) { return !client; });

        const std::vector<uint8_t> answers = link.takeOutput();
        updateList(); // a restart takes the port off the list and brings it back
        toEditor.append(answers.begin(), answers.end());
        // Keeps only the newest MiB. Example: 1 MiB plus 100 bytes pending loses its first 100
        // bytes.
        if (toEditor.size() > MAX_PENDING_OUTPUT)
            toEditor.erase(0, toEditor.size() - MAX_PENDING_OUTPUT);
        // On a write error flushSome keeps the bytes queued, and the cap above bounds them.
        flushSome(pty.master.get(), toEditor);
    }

    if (stdinFlags >= 0)
        ::fcntl(STDIN_FILENO, F_SETFL, stdinFlags);
    // The entry is removed only if one is listed. A failure here is not reported.
    if (listed && !options.portList.empty())
        setSimPortListEntry(options.portList, pty.path, std::nullopt, &error);
    return 0;
}
