/* Windows: security attributes that let the current user alone open an
 * object (the bridge's pipes and ring mappings), by a DACL with one entry
 * for the user's SID. */
#ifndef PCIGRAB_BRIDGE_WINDOWS_SECURITY_H
#define PCIGRAB_BRIDGE_WINDOWS_SECURITY_H

#if defined(_WIN32)
#include <windows.h>

#include <sddl.h>
#include <string>

namespace pcigrab::bridge {

class UserOnly {
  public:
    UserOnly()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD n = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        std::string buf(n, '\0');
        char *sid = nullptr;
        if (n > 0 && GetTokenInformation(token, TokenUser, buf.data(), n, &n) &&
            ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buf.data())->User.Sid, &sid)) {
            /* Protected DACL: all access for the user, nobody else. */
            const std::string sddl = std::string("D:P(A;;GA;;;") + sid + ")";
            ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
            LocalFree(sid);
        }
        CloseHandle(token);
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~UserOnly()
    {
        if (descriptor_ != nullptr)
            LocalFree(descriptor_);
    }
    UserOnly(const UserOnly &) = delete;
    UserOnly &operator=(const UserOnly &) = delete;

    /* Null when the user's SID could not be had: then nothing is made. */
    SECURITY_ATTRIBUTES *get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

inline std::string userName()
{
    char name[256];
    DWORD n = sizeof name;
    if (!GetUserNameA(name, &n))
        return "user";
    std::string s(name);
    for (char &c : s)
        if (c == '\\' || c == '/' || c == ':')
            c = '_';
    return s;
}

} // namespace pcigrab::bridge

#endif
#endif
