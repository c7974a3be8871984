#pragma once

// What the player is told while a web view runtime is obtained: the notice before anything is
// downloaded, and the texts of the progress window. Texts with {} are fmt templates.

namespace halvern::webview2::provisioning_messages {

// The notice, captioned with the configured window title: six lines, the fourth empty.
inline constexpr const char* kNotice =
    "ลันเชอร์ต้องใช้ Microsoft WebView2 Runtime (รุ่นสำหรับ Windows 7)\n"
    "ระบบจะดาวน์โหลดจาก Microsoft และติดตั้งให้อัตโนมัติ (ประมาณ 130 MB, ทำครั้งเดียว)\n"
    "กด OK เพื่อเริ่ม แล้วกด Yes ถ้า Windows ถามสิทธิ์\n"
    "\n"
    "The launcher needs Microsoft WebView2 Runtime (Windows 7 edition).\n"
    "It will be downloaded from Microsoft and installed automatically (about 130 MB, one time only).";

// The download phase: before the first MiB, then the runtime's version and the MB downloaded, with the
// MB expected when the length is known.
inline constexpr const char* kPreparingDownload = "กำลังเตรียมดาวน์โหลด WebView2 Runtime…";
inline constexpr const char* kDownloadingOfTotal = "กำลังดาวน์โหลด WebView2 Runtime {}…  {:.1f} / {:.1f} MB";
inline constexpr const char* kDownloading = "กำลังดาวน์โหลด WebView2 Runtime {}…  {:.1f} MB";

// The install phase, from start to end.
inline constexpr const char* kInstalling = "กำลังติดตั้ง WebView2 Runtime… กรุณารอสักครู่";

}  // namespace halvern::webview2::provisioning_messages
