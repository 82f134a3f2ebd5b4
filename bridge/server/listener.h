/* Where clients reach a shared bridge: a Unix socket in a directory that
 * only the user can enter, each peer's credentials checked on accept. */
#ifndef PCIGRAB_BRIDGE_LISTENER_H
#define PCIGRAB_BRIDGE_LISTENER_H

#include <memory>
#include <string>

#include "server/channel.h"

namespace pcigrab::bridge {

/* $XDG_RUNTIME_DIR/pcigrab/bridge.sock, else /tmp/pcigrab-<uid>/bridge.sock. */
std::string defaultAddress();

/* The socket's directory made (0700) or found private to the user: not a
 * link, owned by the user, no access for group or others. */
bool privateDirectory(const std::string &dir, std::string *error);

/* Makes a fresh directory from a mkdtemp pattern ("...XXXXXX"), which it
 * replaces with the name made. */
bool makePrivateDirectory(std::string *pattern);

/* A listening socket at path, or -1 with the reason: the directory is not
 * private, or another bridge answers there already. */
int listenAt(const std::string &path, std::string *error);

/* The next client; null (with the reason) for a peer that is not this
 * user, which is closed at once, and null with no reason when a signal
 * came. */
std::unique_ptr<Channel> acceptClient(int listener, std::string *why);

std::unique_ptr<Channel> socketChannel(int fd);

/* Windows: the private bridge's end of the pipe its client made. */
std::unique_ptr<Channel> connectChannel(const std::string &name, std::string *error);

} // namespace pcigrab::bridge

#endif
