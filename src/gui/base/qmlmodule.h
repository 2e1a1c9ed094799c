#pragma once

namespace ZAV::QmlModule {

// The one QML module under which the program registers its native types; its QML files import
// it as "HX". The URI is the program's reverse-domain identifier.
constexpr char uri[] = "com.brennic.desktopclient";
constexpr int versionMajor = 1;
constexpr int versionMinor = 0;

} // namespace ZAV::QmlModule
