/*
 * Turns a board name into an opened board and keeps one owner for each board across the bridge's
 * clients. take() picks the back end by the name's prefix, has it reduce the address to one
 * canonical name, reserves that name in owners_ and only then opens the board; give() ends the
 * reservation. mutex_ guards owners_, while backends_ is filled in the constructor and only read
 * afterwards.
 */
#include "server/bridge_core.h"

#include "server/sim_api.h"

namespace pcigrab::bridge {

BridgeCore::BridgeCore(BridgeOptions options, std::unique_ptr<DriverLibrary> driver)
    : options_(std::move(options)), driver_(std::move(driver))
{
#if defined(_WIN32)
    /* The razade.dll beside the bridge: the virtual host, or a host library
     * of real boards with the five host operations alone. */
    if (simApi(&noVirtualHost_) != nullptr)
        backends_.push_back(makeSimBackend());
    else
        backends_.push_back(makeHostLibraryBackend());
#else
    // This order is the one in which boardNames() and hostNames() list the hosts.
    backends_.push_back(makeSimBackend());
    backends_.push_back(makeVfioBackend());
#endif
}

std::string BridgeCore::boardNames() const
{
    std::string text;
    for (const auto &b : backends_)
        for (const std::string &name : b->boardNames())
            text += name + "\n";
    return text;
}

std::string BridgeCore::hostNames() const
{
    std::string text;
    for (const auto &b : backends_)
        text += (text.empty() ? "" : ",") + std::string(b->prefix());
    return text;
}

HostBackend *BridgeCore::backendOf(const std::string &name, std::string *address) const
{
    // Only the first colon splits the name, so an address may hold colons of its own.
    const size_t colon = name.find(':');
    if (colon == std::string::npos)
        return nullptr;
    // The text before the colon is compared with the whole prefix, so "si:0" does not find a host
    // "sim".
    for (const auto &b : backends_)
        if (name.compare(0, colon, b->prefix()) == 0 && std::char_traits<char>::length(b->prefix()) == colon) {
            *address = name.substr(colon + 1);
            return b.get();
        }
    return nullptr;
}

Outcome BridgeCore::take(const std::string &name, const void *owner, std::string *canonical,
                         std::unique_ptr<HostBoard> *board)
{
    std::string address;
    HostBackend *backend = backendOf(name, &address);
    // A sim: name gets the reason kept from the constructor instead of the general list of hosts.
    if (backend == nullptr && !noVirtualHost_.empty() && name.compare(0, 4, "sim:") == 0)
        return failure(PCIGRAB_CLIENT_ERR_NO_BOARD, "no virtual board '" + name + "': " + noVirtualHost_ +
                                                        "; its boards are named host:<PCI location>:<type>");
    if (backend == nullptr)
        return failure(PCIGRAB_CLIENT_ERR_NO_BOARD,
                       "no host for board '" + name + "': names are <host>:<address>, hosts " + hostNames());
    // owners_ is keyed by the canonical name, so that two spellings of one board meet in the same
    // entry.
    std::string one;
    Outcome o = backend->canonicalName(address, &one);
    if (!o.ok())
        return o;
    {
        // The look-up and the entry share one lock, so two clients cannot both find the board
        // free. The lock ends before open(), which therefore holds up no other client.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = owners_.find(one);
        if (it != owners_.end())
            return failure(PCIGRAB_CLIENT_ERR_BUSY, it->second == owner
                                                        ? "board " + one + " is open already on this connection"
                                                        : "board " + one + " belongs to another client");
        owners_[one] = owner;
    }
    o = backend->open(one, board);
    if (!o.ok()) {
        // Without this a failed open would leave the board busy with no one to give it back.
        give(one);
        return o;
    }
    *canonical = one;
    return {};
}

void BridgeCore::give(const std::string &canonical)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The owner is not checked: only a caller whose take() succeeded may give a name back. An
    // absent name changes nothing.
    owners_.erase(canonical);
}

} // namespace pcigrab::bridge
