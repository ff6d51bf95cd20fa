#pragma once
// Defaults of the configuration keys that name endpoints of one installation.
// A deployment writes its own values; these only make a fresh workstation
// point somewhere harmless (the local stand-in exchange server, local mail).
// Every reader of these keys takes its default from here.

namespace zelvo::core {

inline constexpr char kDefaultServerName[] = "http://127.0.0.1:8080/";
inline constexpr char kDefaultServerMail[] = "localhost";
inline constexpr char kDefaultPortMail[] = "25";
inline constexpr char kDefaultUserMail[] = "zakaz";
inline constexpr char kDefaultUserPsw[] = "pass";
inline constexpr char kDefaultMailTo[] = "zakaz@localhost";
inline constexpr char kDefaultMailFrom[] = "apteka@localhost";

} // namespace zelvo::core
