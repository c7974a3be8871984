// WebView2Loader.dll for the launcher's tests under Wine, which has no WebView2 runtime: it stands in for
// the loader and the runtime behind it. Its objects are tables of function pointers laid out by the slot
// numbers of the WebView2 interface facts (this file does not include the launcher's declarations, so a
// slot the launcher's declarations put in the wrong place reaches the wrong entry here). Every slot it
// does not implement answers E_NOTIMPL and is recorded as a fault.
//
// Every call is recorded with its arguments in the file named by STAND_IN_WEBVIEW2_RECORD, one line of
// tab-separated fields, UTF-8, with backslash, tab, CR and LF escaped as \\, \t, \r and \n. The first field
// says what happened:
// - call INTERFACE SLOT METHOD ARGUMENTS...: the launcher called one of the stand-in's slots;
// - asked INTERFACE SLOT METHOD RESULT VALUE: the stand-in called one of the launcher's objects;
// - completes CALL DETAIL: an asynchronous call completes on the launcher's handler;
// - event NAME ...: an event the stand-in raised, and what the handlers did with it;
// - dropped HANDLER ... left N: the stand-in let go of a launcher's object, which has N references left;
// - released INTERFACE #SERIAL: the last reference to a stand-in object went;
// - fault TEXT: something a real runtime would not let pass;
// - exit ...: at unload, the references left on each object, then "unloaded".
//
// STAND_IN_WEBVIEW2_EVENTS names a file of tab-separated lines that sets the completions and plays events
// once the first navigation has started, each on its own turn of the calling thread's message loop:
//   environment-completion HRESULT   controller-completion HRESULT   no-controller2   (settings)
//   message SOURCE TEXT   json-message SOURCE JSON   navigation URI   new-window URI
//   navigation-completed SUCCESS(0|1) WEB_ERROR_STATUS   await-script SCRIPT (waits for ExecuteScript)
//
// Objects are never freed: a call on an object the launcher has released lands on a live table and is
// recorded as a fault instead of crashing.

#include <windows.h>

#include <objbase.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Slots this file does not implement take only `this`: with the one x86_64 calling convention the caller
// removes its own arguments, so a call with more arguments returns safely. The 32-bit convention would not.
static_assert(sizeof(void*) == 8, "the stand-in runtime is for the 64-bit test build");

namespace {

using Slot = void (*)();

// Turns any function pointer into the one Slot type, so that methods of different signatures can
// share one table. Each entry is cast back only by the caller through the vtable, so the function
// placed at a slot must have the signature the caller uses for that slot.
template <typename Function>
Slot slot(Function function) {
    return reinterpret_cast<Slot>(function);
}

// ---- Identifiers ----

constexpr IID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kEnvironmentOptions = {
    0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
constexpr IID kEnvironmentOptions2 = {
    0xFF85C98A, 0x1BA7, 0x4A6B, {0x90, 0xC8, 0x2B, 0x75, 0x2C, 0x89, 0xE9, 0xE2}};
constexpr IID kEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
constexpr IID kController = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
constexpr IID kController2 = {0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
constexpr IID kWebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
constexpr IID kSettings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
constexpr IID kMessageArgs = {0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
constexpr IID kNavigationStartingArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
constexpr IID kNavigationCompletedArgs = {
    0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
constexpr IID kNewWindowArgs = {0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};

// Formats an IID as braces around lower-case hex groups of 8, 4, 4, 4 and 12 digits. That is 38
// characters, which with the terminator fit the 40-byte buffer, so the text is never cut short.
std::string iid_text(const IID& iid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

// ---- Texts and the record ----

std::string utf8(const wchar_t* text) {
    // A null pointer becomes a marker text instead of an empty field, so the record shows that an
    // argument was null.
    if (text == nullptr) return "<null>";
    // The size is asked for first. With a length of -1 the count includes the terminating null, so
    // the string starts one byte too long and pop_back trims it: L"ab" gives 3, then "ab\0", then
    // "ab".
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A conversion that fails is recorded as a marker, so it is not mistaken for an empty
    // argument.
    if (length <= 0) return "<not UTF-16>";
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

// The inverse of utf8, for texts read from the events file. It uses the same size-then-convert
// steps with the terminator dropped, and a failed conversion gives an empty string.
std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return L"";
    std::wstring characters(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, characters.data(), length);
    characters.pop_back();
    return characters;
}

// Escapes the four characters the record format reserves, one character at a time, so an escape
// already written is never escaped again: a, tab, b, backslash becomes a\tb\\. Bytes of 0x80 and
// above pass unchanged, so UTF-8 sequences survive whole.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char character : text) {
        switch (character) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += character;
        }
    }
    return out;
}

// Printed as unsigned so that failure codes read as 0x8xxxxxxx rather than negative numbers. "0x",
// eight digits and the terminator fit in 16 bytes.
std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// The value of a getter, through its out parameter.
template <typename Out, typename Value>
HRESULT give(Out* out, Value value) {
    // A null out pointer is refused as a COM getter would refuse it. The static_cast lets one
    // template serve BOOL, int, UINT64, RECT and HWND values.
    if (out == nullptr) return E_POINTER;
    *out = static_cast<Out>(value);
    return S_OK;
}

// A fresh CoTaskMemAlloc copy, which the caller frees.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    // The terminating null is part of the copy: L"ab" is 3 wide characters, so 6 bytes with a
    // 2-byte wchar_t.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    // On allocation failure the out pointer is left null and nothing is copied.
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

using Fields = std::vector<std::string>;

// One append-only handle to the record file, shared for reading and writing so that the test can
// read it while the DLL writes.
class Record {
public:
    void open() {
        // Opening twice keeps the first handle.
        if (file_ != INVALID_HANDLE_VALUE) return;
        wchar_t path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"STAND_IN_WEBVIEW2_RECORD", path, MAX_PATH);
        // If the variable is unset (0), or its value needs more room than the buffer (the returned
        // size is MAX_PATH or more), the file stays closed and every later line is built and
        // discarded.
        if (length == 0 || length >= MAX_PATH) return;
        // OPEN_ALWAYS with FILE_APPEND_DATA creates the file if it is missing and otherwise
        // appends, so several loads in one test add to one record.
        file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    void close() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    // Written at once, so that a launcher that crashes leaves everything before the crash.
    void line(const Fields& fields) {
        std::string text;
        // Each field is escaped before the tabs are added, so a field that holds a tab cannot
        // split into two fields.
        for (const auto& field : fields) text += (text.empty() ? "" : "\t") + escaped(field);
        text += "\n";
        DWORD written = 0;
        // With no open file the line is silently dropped.
        if (file_ != INVALID_HANDLE_VALUE)
            WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The single record that every part writes to; it is opened at attach and closed at detach.
Record record;

// Faults are ordinary record lines whose first field is "fault"; the call that caused one still
// goes on unless the caller returns.
void fault(const std::string& text) { record.line({"fault", text}); }

// ---- The launcher's objects, called through their tables ----

Slot slot_of(void* object, int index) { return (*static_cast<Slot**>(object))[index]; }

// Slot 1 of any COM object is AddRef. The call goes through the launcher's own table and returns
// the count that the launcher's object reports.
ULONG foreign_add_ref(void* object) {
    return reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(slot_of(object, 1))(object);
}
// Slot 2 is Release. Its result is the count left, which completions and drops write into the
// record.
ULONG foreign_release(void* object) {
    return reinterpret_cast<ULONG(STDMETHODCALLTYPE*)(void*)>(slot_of(object, 2))(object);
}
// Slot 0 is QueryInterface. It is used only on the launcher's options object.
HRESULT foreign_query(void* object, const IID& iid, void** out) {
    return reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, const IID&, void**)>(slot_of(object, 0))(
        object, iid, out);
}
// Slot 3 of every completion and event handler: Invoke.
template <typename... Arguments>
HRESULT invoke(void* handler, Arguments... arguments) {
    // The argument types are deduced from the call, so callers must pass exactly the types the
    // handler's Invoke takes, such as an HRESULT and then an object pointer for completions, or a
    // sender and an arguments object for events.
    return reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, Arguments...)>(slot_of(handler, 3))(
        handler, arguments...);
}

// ---- The stand-in's objects ----

struct Interface {
    // The interface name used in call records, faults, released lines and exit lines.
    const char* name;
    std::vector<IID> iids;  // answered by QueryInterface besides IUnknown
    // One entry per slot in order. Objects point into this vector, so every Interface is a
    // function-local static that lives as long as the DLL.
    std::vector<Slot> table;
};

// The head of every stand-in object: a COM pointer points at `table`.
struct Object {
    // The first member, so that a COM pointer to an Object is also a pointer to its table pointer,
    // as COM calls need.
    const Slot* table = nullptr;
    const Interface* type = nullptr;
    // Signed, so that a Release below zero can be caught and kept at zero.
    LONG references = 0;
    // Counts from 1 across all kinds and is never reused, so the record can tell apart two objects
    // of one interface.
    int serial = 0;
    // Given to the launcher at least once: its references are the launcher's from then on.
    bool handed_out = false;
    // The object that holds the kind's own data (this object is its first member).
    void* owner = nullptr;
};

// Every object ever created, in creation order; nothing removes entries, and DllMain lists their
// counts at unload.
std::vector<Object*> objects;
int next_serial = 1;
// Set by the first loader call; enter records a fault for a call from any other thread.
DWORD ui_thread = 0;

// For example "ICoreWebView2 #3".
std::string name_of(const Object* object) {
    return std::string(object->type->name) + " #" + std::to_string(object->serial);
}

// `references` are the stand-in's own while it hands the object over (event arguments, completions).
void init_object(Object& object, const Interface& type, LONG references, void* owner) {
    // Points at the shared table, so every object of one interface answers through the same
    // functions.
    object.table = type.table.data();
    object.type = &type;
    object.references = references;
    object.serial = next_serial++;
    // An object created with a reference for the launcher (a completion result or event arguments)
    // counts as handed out at once. The web view and its settings start at zero and become handed
    // out on their first AddRef or QueryInterface.
    object.handed_out = references > 0;
    object.owner = owner;
    // Registered for the exit listing; the memory is never freed.
    objects.push_back(&object);
}

// Follows the owner pointer from the Object to the struct that embeds it. The caller must name the
// struct that matches the object's interface, because nothing checks it.
template <typename Kind>
Kind& kind(void* self) {
    return *static_cast<Kind*>(static_cast<Object*>(self)->owner);
}

// The checks of every call, then its record; false when the object must not be used any more.
bool enter(void* pointer, int index, const char* method, const Fields& arguments = {}) {
    // Every implemented slot begins here, so every call is checked and recorded the same way.
    auto* self = static_cast<Object*>(pointer);
    const std::string where = "slot " + std::to_string(index) + " of " + name_of(self);
    // A call from the wrong thread is recorded, but it still goes on.
    if (GetCurrentThreadId() != ui_thread) fault(where + " called on another thread");
    Fields fields{"call", self->type->name, std::to_string(index), method};
    fields.insert(fields.end(), arguments.begin(), arguments.end());
    // The call is recorded before the release check, so a call on a released object appears as
    // both a call line and a fault line.
    record.line(fields);
    // Only an object that was handed out can be released. The view before get_CoreWebView2 has
    // zero references, yet a call on it is allowed.
    if (self->handed_out && self->references <= 0) {
        fault(where + " called after its release");
        // Refused calls return E_FAIL without touching their out parameters.
        return false;
    }
    return true;
}

HRESULT STDMETHODCALLTYPE query_interface(void* pointer, const IID& iid, void** out) {
    auto* self = static_cast<Object*>(pointer);
    // Slot 0 records the asked IID in text form.
    if (!enter(self, 0, "QueryInterface", {iid_text(iid)})) return E_FAIL;
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    bool known = IsEqualIID(iid, kUnknown);
    // The answered IIDs are IUnknown and the interface's own list. A controller built with the
    // second interface answers both controller IIDs.
    for (const auto& answered : self->type->iids) known = known || IsEqualIID(iid, answered);
    if (!known) return E_NOINTERFACE;
    *out = self;
    ++self->references;
    // A query counts as handing the object out, even for an object made with no references.
    self->handed_out = true;
    return S_OK;
}

ULONG STDMETHODCALLTYPE add_ref(void* pointer) {
    auto* self = static_cast<Object*>(pointer);
    // The AddRef is recorded as a fault but still counted, so that the Release that pairs with it
    // does not also fault.
    if (self->handed_out && self->references <= 0) fault("AddRef of " + name_of(self) + " after its release");
    // The first AddRef of a zero-count object, such as the view given out by get_CoreWebView2,
    // makes the launcher the holder of its references.
    self->handed_out = true;
    return static_cast<ULONG>(++self->references);
}

ULONG STDMETHODCALLTYPE release(void* pointer) {
    auto* self = static_cast<Object*>(pointer);
    // A Release at zero is a fault. The count stays at zero instead of going negative, and 0 is
    // returned.
    if (self->references <= 0) {
        fault("Release of " + name_of(self) + " with no reference left");
        return 0;
    }
    // Reaching zero is only recorded. The memory stays, so later calls land on a live table and
    // enter reports them.
    if (--self->references == 0)
        record.line({"released", self->type->name, "#" + std::to_string(self->serial)});
    return static_cast<ULONG>(self->references);
}

// Slot N of an interface that the stand-in does not implement.
template <int N>
HRESULT STDMETHODCALLTYPE unimplemented(void* pointer) {
    // These defaults bypass enter, so they write no call line and do no thread check; only the
    // fault line appears.
    auto* self = static_cast<Object*>(pointer);
    // The slot number comes from the template argument, so each default reports its own position
    // in the table.
    fault("slot " + std::to_string(N) + " of interface " + self->type->name + " called");
    return E_NOTIMPL;
}

// The largest table, the web view's 61 slots. make_interface copies only the first count defaults,
// so no interface can have more slots than this.
constexpr int kMostSlots = 61;

// Expands 0 to N-1 into an array whose entry N points at unimplemented<N>.
template <int... N>
std::array<Slot, sizeof...(N)> unimplemented_slots(std::integer_sequence<int, N...>) {
    return {slot(&unimplemented<N>)...};
}

// An interface of `count` slots: IUnknown's three, the implemented ones at their slot numbers, and every
// other slot unimplemented.
Interface make_interface(const char* name, std::vector<IID> iids, int count,
                         const std::vector<std::pair<int, Slot>>& implemented) {
    // Built once and shared by every interface.
    static const auto defaults = unimplemented_slots(std::make_integer_sequence<int, kMostSlots>());
    // For a count of 6, the table starts as the defaults for slots 0 to 5, before the implemented
    // slots replace some of them.
    Interface made{name, std::move(iids), std::vector<Slot>(defaults.begin(), defaults.begin() + count)};
    // Slots 0 to 2 are IUnknown's in every table.
    made.table[0] = slot(&query_interface);
    made.table[1] = slot(&add_ref);
    made.table[2] = slot(&release);
    // Each pair replaces the default at its index; a later pair with the same index wins.
    for (const auto& [index, function] : implemented) made.table[static_cast<std::size_t>(index)] = function;
    return made;
}

// ---- Work posted to the calling thread's message loop ----

constexpr UINT kRunTask = WM_APP + 7;
// A message-only window on the first calling thread; its queue orders the posted tasks.
HWND task_window = nullptr;
// Tasks in posting order; one posted message runs one task.
std::deque<std::function<void()>> tasks;

LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Other messages, such as those sent while the window is created, get default handling.
    if (message != kRunTask) return DefWindowProcW(window, message, wparam, lparam);
    // The empty check covers a message that arrives with no task queued.
    if (!tasks.empty()) {
        // The task is moved out and popped before it runs. A task that posts more work, as
        // play_next does, then appends behind the others without disturbing the one that is
        // running.
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
    return 0;
}

// Runs `task` later on the thread that first called the loader, from its message loop, as the runtime
// delivers its completions and events.
void post(std::function<void()> task) {
    // The task is queued before its message is posted, so when the message arrives its task is
    // already there. Tasks run in posting order, each on its own turn of the loop.
    tasks.push_back(std::move(task));
    PostMessageW(task_window, kRunTask, 0, 0);
}

void start_on_this_thread() {
    // Only the first call fixes the thread and creates the window; later calls from any thread
    // change nothing.
    if (task_window != nullptr) return;
    ui_thread = GetCurrentThreadId();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = task_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandInWebView2Tasks";
    // The class is registered on the process module, and the result is not checked.
    RegisterClassW(&window_class);
    // HWND_MESSAGE makes a window that is never shown but still receives posted messages. Tasks
    // run only while the launcher pumps messages on this thread.
    task_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
}

// ---- The events file ----

std::vector<std::string> split(const std::string& line) {
    // Every tab starts a new field, so empty fields are kept and any line gives at least one
    // field: a, tab, tab, b gives "a", "", "b".
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

struct Script {
    // The HRESULT that the environment creation reports to the launcher's handler. When it is a
    // failure, no environment is made.
    HRESULT environment_completion = S_OK;
    HRESULT controller_completion = S_OK;
    // Cleared by a no-controller2 line; it chooses which controller table is used.
    bool controller2 = true;
    // Every other line of the file, split into fields and kept in file order for play_next to
    // consume.
    std::deque<std::vector<std::string>> events;
};

// Filled once at attach, before any export can run.
Script script;

// Base 0 lets the file write codes in hex with a 0x prefix, such as 0x80004005, or in decimal.
HRESULT parse_hresult(const std::string& text) { return static_cast<HRESULT>(std::stoul(text, nullptr, 0)); }

void read_script() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"STAND_IN_WEBVIEW2_EVENTS", path, MAX_PATH);
    // The same rule as the record: if the variable is unset or too long, there are no events and
    // the default completions stand.
    if (length == 0 || length >= MAX_PATH) return;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        // Lines ending in CR LF are read the same as lines ending in LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are ignored and never reach the events.
        if (line.empty()) continue;
        auto fields = split(line);
        // A completion line with the wrong field count is not taken as a setting. It falls through
        // to the events, where play_next reports it as unknown.
        if (fields[0] == "environment-completion" && fields.size() == 2) {
            script.environment_completion = parse_hresult(fields[1]);
        } else if (fields[0] == "controller-completion" && fields.size() == 2) {
            script.controller_completion = parse_hresult(fields[1]);
        } else if (fields[0] == "no-controller2") {
            script.controller2 = false;
        } else {
            script.events.push_back(std::move(fields));
        }
    }
}

// Completes an asynchronous call on the launcher's handler, which the stand-in held meanwhile, then lets go
// of it, recording how many references the launcher's object has left.
template <typename... Arguments>
void complete(void* handler, const std::string& what, const std::string& detail, Arguments... arguments) {
    // Written before the handler runs, so the record shows the completion even if the handler
    // never returns.
    record.line({"completes", what, detail});
    // The handler's own return value is not used.
    invoke(handler, arguments...);
    // Releases the reference taken when the asynchronous call began; the count left shows whether
    // the launcher kept its handler.
    const ULONG left = foreign_release(handler);
    record.line({"dropped", what + " handler", detail, "left " + std::to_string(left)});
}

// ---- Event registrations ----

struct Token {
    // The token that add_X fills in and remove_X takes by value, holding only the 64-bit number.
    std::int64_t value;
};

// Entries are never erased, only made inactive, so their indexes stay fixed while events are
// raised.
struct Registration {
    std::string event;
    std::int64_t token;
    void* handler;
    // Cleared by remove_X or Close; an inactive entry is never raised or dropped again.
    bool active;
};

std::vector<Registration> registrations;
// Tokens start at 1 and are unique across all events, not per event.
std::int64_t next_token = 1;

HRESULT add_handler(void* self, int index, const std::string& event, void* handler, Token* token) {
    // The token about to be issued is recorded, even when the call then fails on a null argument.
    if (!enter(self, index, ("add_" + event).c_str(), {"token " + std::to_string(next_token)})) return E_FAIL;
    // A null handler or token pointer is refused before a token is used, so the next registration
    // gets the same number.
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // The handler is held until it is removed or the controller closes, as the runtime holds it.
    foreign_add_ref(handler);
    registrations.push_back({event, next_token, handler, true});
    token->value = next_token++;
    return S_OK;
}

// Lets go of a handler as the runtime does, recording how many references the launcher's object has left.
void drop(Registration& registration, const char* why) {
    // Marked inactive first, so this registration is skipped by later raises and by Close.
    registration.active = false;
    const ULONG left = foreign_release(registration.handler);
    record.line({"dropped", registration.event, "token " + std::to_string(registration.token), why,
                 "left " + std::to_string(left)});
}

// Both the event name and the token must match, so a token from another event is not found.
HRESULT remove_handler(void* self, int index, const std::string& event, Token token) {
    if (!enter(self, index, ("remove_" + event).c_str(), {"token " + std::to_string(token.value)}))
        return E_FAIL;
    for (auto& registration : registrations) {
        if (registration.active && registration.event == event && registration.token == token.value) {
            drop(registration, "removed");
            return S_OK;
        }
    }
    // An unknown token, or one removed twice, is recorded as a fault, yet S_OK is returned.
    fault("remove_" + event + " with a token not registered: " + std::to_string(token.value));
    return S_OK;
}

// Calls every handler registered for `event` (holding it meanwhile, as the runtime does); how many.
int raise(const std::string& event, void* sender, void* arguments) {
    int called = 0;
    // Handlers registered or removed by a handler take effect from the next event.
    const auto snapshot = registrations;
    for (const auto& registration : snapshot) {
        if (!registration.active || registration.event != event) continue;
        // The pointer difference gives the snapshot entry's index. Because entries are only ever
        // appended, the same index in the live list is the same registration.
        const auto& current = registrations[static_cast<std::size_t>(&registration - snapshot.data())];
        // A handler removed by an earlier handler of the same event is skipped.
        if (!current.active) continue;
        // The handler is held across its Invoke, so a handler that removes itself is not released
        // while it runs.
        foreign_add_ref(registration.handler);
        // Handlers' return values are ignored, and so is how many there were before.
        invoke(registration.handler, sender, arguments);
        foreign_release(registration.handler);
        ++called;
    }
    return called;
}

// ---- Event arguments ----

std::int64_t navigation_id = 0;

struct MessageArguments {
    // The first member, so that the Object address is also the owner's address.
    Object com;
    std::wstring source;
    std::wstring json;
    // Present only for string messages, so TryGetWebMessageAsString fails for JSON messages.
    std::optional<std::wstring> text;
};

std::wstring json_string(const std::wstring& text) {
    std::wstring json = L"\"";
    for (const wchar_t character : text) {
        if (character == L'"' || character == L'\\') json += L'\\';
        // Quote and backslash are not below 0x20, so a character takes at most one of the two
        // escapes.
        if (character < 0x20) {
            wchar_t escape[8];
            std::swprintf(escape, 8, L"\\u%04x", static_cast<unsigned>(character));
            json += escape;
        } else {
            json += character;
        }
    }
    return json + L"\"";
}

HRESULT STDMETHODCALLTYPE message_get_source(void* self, LPWSTR* source) {
    if (!enter(self, 3, "get_Source")) return E_FAIL;
    return copy_out(kind<MessageArguments>(self).source, source);
}
HRESULT STDMETHODCALLTYPE message_get_json(void* self, LPWSTR* json) {
    if (!enter(self, 4, "get_WebMessageAsJson")) return E_FAIL;
    return copy_out(kind<MessageArguments>(self).json, json);
}
HRESULT STDMETHODCALLTYPE message_try_get_string(void* self, LPWSTR* text) {
    if (!enter(self, 5, "TryGetWebMessageAsString")) return E_FAIL;
    // The out pointer is cleared first, so the E_INVALIDARG case also leaves it null.
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const auto& message = kind<MessageArguments>(self);
    // A JSON message has no text, which gives E_INVALIDARG.
    return message.text ? copy_out(*message.text, text) : E_INVALIDARG;
}

// IUnknown's three slots plus source, JSON and string getters, six in all. It is static, so the
// table outlives every message object.
const Interface& message_arguments_interface() {
    static const Interface made = make_interface(
        "ICoreWebView2WebMessageReceivedEventArgs", {kMessageArgs}, 6,
        {{3, slot(&message_get_source)}, {4, slot(&message_get_json)}, {5, slot(&message_try_get_string)}});
    return made;
}

struct NavigationArguments {
    Object com;
    std::wstring uri;
    std::int64_t id = 0;
    // Starts FALSE; a handler sets it through put_Cancel, and start_navigation reads it after all
    // handlers have run.
    BOOL cancel = FALSE;
};

HRESULT STDMETHODCALLTYPE navigation_get_uri(void* self, LPWSTR* uri) {
    if (!enter(self, 3, "get_Uri")) return E_FAIL;
    return copy_out(kind<NavigationArguments>(self).uri, uri);
}
HRESULT STDMETHODCALLTYPE navigation_get_user_initiated(void* self, BOOL* value) {
    // No navigation here is user-initiated.
    return enter(self, 4, "get_IsUserInitiated") ? give(value, FALSE) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE navigation_get_redirected(void* self, BOOL* value) {
    // No navigation here is a redirect.
    return enter(self, 5, "get_IsRedirected") ? give(value, FALSE) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE navigation_get_cancel(void* self, BOOL* cancel) {
    return enter(self, 7, "get_Cancel") ? give(cancel, kind<NavigationArguments>(self).cancel) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE navigation_put_cancel(void* self, BOOL cancel) {
    if (!enter(self, 8, "put_Cancel", {std::to_string(cancel)})) return E_FAIL;
    kind<NavigationArguments>(self).cancel = cancel;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE navigation_get_id(void* self, UINT64* id) {
    // The id given out at creation, counting from 1.
    return enter(self, 9, "get_NavigationId") ? give(id, kind<NavigationArguments>(self).id) : E_FAIL;
}

// Ten slots; slot 6 keeps its default and faults if called.
const Interface& navigation_arguments_interface() {
    static const Interface made =
        make_interface("ICoreWebView2NavigationStartingEventArgs", {kNavigationStartingArgs}, 10,
                       {{3, slot(&navigation_get_uri)},
                        {4, slot(&navigation_get_user_initiated)},
                        {5, slot(&navigation_get_redirected)},
                        {7, slot(&navigation_get_cancel)},
                        {8, slot(&navigation_put_cancel)},
                        {9, slot(&navigation_get_id)}});
    return made;
}

struct CompletedArguments {
    Object com;
    BOOL success = TRUE;
    int web_error_status = 0;
    std::int64_t id = 0;
};

// Success and status come from the navigation-completed line of the events file.
HRESULT STDMETHODCALLTYPE completed_get_success(void* self, BOOL* success) {
    return enter(self, 3, "get_IsSuccess") ? give(success, kind<CompletedArguments>(self).success) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE completed_get_status(void* self, int* status) {
    return enter(self, 4, "get_WebErrorStatus")
               ? give(status, kind<CompletedArguments>(self).web_error_status)
               : E_FAIL;
}
// Carries the id of the latest NavigationStarting, or 0 if none was raised.
HRESULT STDMETHODCALLTYPE completed_get_id(void* self, UINT64* id) {
    return enter(self, 5, "get_NavigationId") ? give(id, kind<CompletedArguments>(self).id) : E_FAIL;
}

const Interface& completed_arguments_interface() {
    static const Interface made = make_interface(
        "ICoreWebView2NavigationCompletedEventArgs", {kNavigationCompletedArgs}, 6,
        {{3, slot(&completed_get_success)}, {4, slot(&completed_get_status)}, {5, slot(&completed_get_id)}});
    return made;
}

struct NewWindowArguments {
    Object com;
    std::wstring uri;
    BOOL handled = FALSE;
};

HRESULT STDMETHODCALLTYPE new_window_get_uri(void* self, LPWSTR* uri) {
    if (!enter(self, 3, "get_Uri")) return E_FAIL;
    return copy_out(kind<NewWindowArguments>(self).uri, uri);
}
// Only whether a view was given is recorded. The pointer is not held, and no reference is taken on
// it.
HRESULT STDMETHODCALLTYPE new_window_put_new_window(void* self, void* window) {
    if (!enter(self, 4, "put_NewWindow", {window == nullptr ? "null" : "a web view"})) return E_FAIL;
    return S_OK;
}
// The value is kept so that raise_new_window can record what the handlers decided.
HRESULT STDMETHODCALLTYPE new_window_put_handled(void* self, BOOL handled) {
    if (!enter(self, 6, "put_Handled", {std::to_string(handled)})) return E_FAIL;
    kind<NewWindowArguments>(self).handled = handled;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(void* self, BOOL* handled) {
    return enter(self, 7, "get_Handled") ? give(handled, kind<NewWindowArguments>(self).handled) : E_FAIL;
}
// Every scripted new-window request reports itself as user-initiated.
HRESULT STDMETHODCALLTYPE new_window_get_user_initiated(void* self, BOOL* value) {
    return enter(self, 8, "get_IsUserInitiated") ? give(value, TRUE) : E_FAIL;
}

// Eleven slots; slots 5, 9 and 10 keep their defaults.
const Interface& new_window_arguments_interface() {
    static const Interface made =
        make_interface("ICoreWebView2NewWindowRequestedEventArgs", {kNewWindowArgs}, 11,
                       {{3, slot(&new_window_get_uri)},
                        {4, slot(&new_window_put_new_window)},
                        {6, slot(&new_window_put_handled)},
                        {7, slot(&new_window_get_handled)},
                        {8, slot(&new_window_get_user_initiated)}});
    return made;
}

// ---- Settings ----

// The base interface's nine properties, get and put in turn from slot 3; all default to TRUE.
constexpr std::array<const char*, 9> kSettingNames{
    "IsScriptEnabled",       "IsWebMessageEnabled",  "AreDefaultScriptDialogsEnabled",
    "IsStatusBarEnabled",    "AreDevToolsEnabled",   "AreDefaultContextMenusEnabled",
    "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled"};

// The values are indexed like kSettingNames and start TRUE; each object keeps its own values.
struct Settings {
    Object com;
    std::array<BOOL, kSettingNames.size()> values{TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
};

// Property p has its getter at slot 3 + 2p and its setter at 4 + 2p: IsWebMessageEnabled (1) sits
// at 5 and 6, and the last property (8) at 19 and 20, hence a table of 21.
template <int Property>
HRESULT STDMETHODCALLTYPE settings_get(void* self, BOOL* value) {
    return enter(self, 3 + 2 * Property, (std::string("get_") + kSettingNames[Property]).c_str())
               ? give(value, kind<Settings>(self).values[Property])
               : E_FAIL;
}
template <int Property>
HRESULT STDMETHODCALLTYPE settings_put(void* self, BOOL value) {
    if (!enter(self, 4 + 2 * Property, (std::string("put_") + kSettingNames[Property]).c_str(),
               {std::to_string(value)}))
        return E_FAIL;
    kind<Settings>(self).values[Property] = value;
    return S_OK;
}

// Expands into nine getter pairs followed by nine setter pairs.
template <int... Property>
Interface settings_interface_of(std::integer_sequence<int, Property...>) {
    return make_interface("ICoreWebView2Settings", {kSettings}, 21,
                          {{3 + 2 * Property, slot(&settings_get<Property>)}...,
                           {4 + 2 * Property, slot(&settings_put<Property>)}...});
}

const Interface& settings_interface() {
    static const Interface made =
        settings_interface_of(std::make_integer_sequence<int, static_cast<int>(kSettingNames.size())>());
    return made;
}

// ---- The web view ----

struct Controller;

struct WebView {
    Object com;
    // The back pointer that closed() follows to ask whether the owning controller is closed.
    Controller* controller = nullptr;
    // Embedded, so a view always has exactly one settings object, created with it.
    Settings settings;
    // The last navigated URI that no handler cancelled; it stays empty until then.
    std::wstring source;
    // Counts AddScriptToExecuteOnDocumentCreated calls, to number the ids it returns.
    int scripts_added = 0;
    // Set by the first Navigate task, so the events file starts only once however many times
    // Navigate is called.
    bool playing = false;
};

bool closed(void* self);

HRESULT STDMETHODCALLTYPE view_get_settings(void* self, void** settings) {
    if (!enter(self, 3, "get_Settings")) return E_FAIL;
    if (settings == nullptr) return E_POINTER;
    // Every call gives out the same embedded settings object, with one more reference.
    auto& object = kind<WebView>(self).settings.com;
    add_ref(&object);
    *settings = &object;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_get_source(void* self, LPWSTR* uri) {
    if (!enter(self, 4, "get_Source")) return E_FAIL;
    // Empty before any navigation passes, which still gives a valid empty string.
    return copy_out(kind<WebView>(self).source, uri);
}

void play_next(WebView& view);

// NavigationStarting for `uri`; true when no handler cancelled it.
bool start_navigation(WebView& view, const std::wstring& uri) {
    // Heap-allocated and never freed. The one reference taken at init belongs to this function
    // while the handlers look at it.
    auto* arguments = new NavigationArguments{};
    init_object(arguments->com, navigation_arguments_interface(), 1, arguments);
    arguments->uri = uri;
    // Each NavigationStarting gets the next id from 1; NavigationCompleted reports whichever is
    // newest.
    arguments->id = ++navigation_id;
    const int handlers = raise("NavigationStarting", &view.com, &arguments->com);
    record.line({"event", "NavigationStarting", utf8(uri.c_str()), "handlers " + std::to_string(handlers),
                 "cancel " + std::to_string(arguments->cancel)});
    const bool go = !arguments->cancel;
    // If a handler kept a reference, the count stays above zero and no released line appears.
    release(&arguments->com);
    return go;
}

HRESULT STDMETHODCALLTYPE view_navigate(void* self, LPCWSTR uri) {
    if (!enter(self, 5, "Navigate", {utf8(uri)})) return E_FAIL;
    // The URI is recorded, null marker included, before a null is refused.
    if (uri == nullptr) return E_INVALIDARG;
    // After Close the call fails with the Win32 invalid-state code wrapped as an HRESULT.
    if (closed(self)) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    auto& view = kind<WebView>(self);
    // Navigate returns before NavigationStarting fires, which runs on a later turn. The view is
    // captured by reference, which holds because no view is ever freed.
    post([&view, target = std::wstring(uri)] {
        // A cancelled navigation leaves the source unchanged.
        if (start_navigation(view, target)) view.source = target;
        if (!view.playing) {
            view.playing = true;
            // Playing starts one turn after the first navigation's NavigationStarting, so the
            // events file always follows it.
            post([&view] { play_next(view); });
        }
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_navigate_to_string(void* self, LPCWSTR html) {
    if (!enter(self, 6, "NavigateToString", {utf8(html)})) return E_FAIL;
    if (html == nullptr) return E_INVALIDARG;
    // Only recorded: no navigation events follow, and the source is not changed.
    return closed(self) ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

// add_X and remove_X of every event of the base interface, at their slots.
struct EventSlots {
    int add;
    const char* event;
};
// Each event's add_X and remove_X sit at add and add + 1. For example, WebMessageReceived uses
// slots 34 and 35.
constexpr std::array<EventSlots, 16> kViewEvents{{{7, "NavigationStarting"},
                                                  {9, "ContentLoading"},
                                                  {11, "SourceChanged"},
                                                  {13, "HistoryChanged"},
                                                  {15, "NavigationCompleted"},
                                                  {17, "FrameNavigationStarting"},
                                                  {19, "FrameNavigationCompleted"},
                                                  {21, "ScriptDialogOpening"},
                                                  {23, "PermissionRequested"},
                                                  {25, "ProcessFailed"},
                                                  {34, "WebMessageReceived"},
                                                  {44, "NewWindowRequested"},
                                                  {46, "DocumentTitleChanged"},
                                                  {52, "ContainsFullScreenElementChanged"},
                                                  {55, "WebResourceRequested"},
                                                  {59, "WindowCloseRequested"}}};

template <std::size_t Event>
HRESULT STDMETHODCALLTYPE view_add_event(void* self, void* handler, Token* token) {
    // The table fixes each event's slot and name at compile time, so one template serves all 16
    // events.
    return add_handler(self, kViewEvents[Event].add, kViewEvents[Event].event, handler, token);
}
template <std::size_t Event>
HRESULT STDMETHODCALLTYPE view_remove_event(void* self, Token token) {
    return remove_handler(self, kViewEvents[Event].add + 1, kViewEvents[Event].event, token);
}

HRESULT STDMETHODCALLTYPE view_add_script(void* self, LPCWSTR script, void* handler) {
    const std::string text = utf8(script);
    // Recorded as the script's length in UTF-8 bytes, followed by its text.
    if (!enter(self, 27, "AddScriptToExecuteOnDocumentCreated", {std::to_string(text.size()), text}))
        return E_FAIL;
    // A null script is recorded with the null marker before it is refused.
    if (script == nullptr) return E_INVALIDARG;
    auto& view = kind<WebView>(self);
    // Ids are script-1, script-2 and so on per view; removing a script does not reuse a number.
    const std::wstring id = L"script-" + std::to_wstring(++view.scripts_added);
    if (handler != nullptr) {
        // The handler is held until its completion task releases it.
        foreign_add_ref(handler);
        post([handler, id] {
            // The lambda's copy of the id lives while complete runs, so the pointer passed to the
            // handler stays valid during Invoke.
            complete(handler, "AddScriptToExecuteOnDocumentCreated", utf8(id.c_str()), S_OK, id.c_str());
        });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_remove_script(void* self, LPCWSTR id) {
    // Any id is accepted, and nothing is removed.
    return enter(self, 28, "RemoveScriptToExecuteOnDocumentCreated", {utf8(id)}) ? S_OK : E_FAIL;
}

// The text of every ExecuteScript call, in order; entries are never removed.
std::vector<std::string> executed_scripts;
// Each await searches only from here on, so a script that was already matched must run again to
// satisfy a later await.
std::size_t awaited_from = 0;
// Set while an await-script line waits; ExecuteScript clears it when the script arrives.
std::optional<std::string> awaited_script;

// True when `script` ran at or after the position that the last await reached.
bool script_executed(const std::string& script) {
    // With ["a", "b", "a"] run and a start of 0, awaiting "a" matches index 0 and moves the start
    // to 1. A second await of "a" matches index 2, and a third waits.
    for (std::size_t index = awaited_from; index < executed_scripts.size(); ++index) {
        if (executed_scripts[index] == script) {
            awaited_from = index + 1;
            return true;
        }
    }
    return false;
}

HRESULT STDMETHODCALLTYPE view_execute_script(void* self, LPCWSTR script, void* handler) {
    const std::string text = utf8(script);
    if (!enter(self, 29, "ExecuteScript", {text})) return E_FAIL;
    if (script == nullptr) return E_INVALIDARG;
    // Stored before the await check, so the script being run now can satisfy the await.
    executed_scripts.push_back(text);
    if (handler != nullptr) {
        foreign_add_ref(handler);
        // Every script completes with S_OK and the JSON result null.
        post([handler] { complete(handler, "ExecuteScript", "null", S_OK, L"null"); });
    }
    // Resumes the paused events file one turn later; the ExecuteScript completion was posted
    // first, so it runs before the next line.
    if (awaited_script && script_executed(*awaited_script)) {
        awaited_script.reset();
        auto& view = kind<WebView>(self);
        post([&view] { play_next(view); });
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE view_post_json(void* self, LPCWSTR json) {
    // Messages to the page are only recorded; nothing replies to them.
    return enter(self, 32, "PostWebMessageAsJson", {utf8(json)}) ? S_OK : E_FAIL;
}
HRESULT STDMETHODCALLTYPE view_post_string(void* self, LPCWSTR text) {
    return enter(self, 33, "PostWebMessageAsString", {utf8(text)}) ? S_OK : E_FAIL;
}
// Reload and Stop are only recorded; they raise no events.
HRESULT STDMETHODCALLTYPE view_reload(void* self) { return enter(self, 31, "Reload") ? S_OK : E_FAIL; }
HRESULT STDMETHODCALLTYPE view_stop(void* self) { return enter(self, 43, "Stop") ? S_OK : E_FAIL; }

template <std::size_t... Event>
Interface view_interface_of(std::index_sequence<Event...>) {
    // 61 slots. The 16 events fill 32 of them, and the other listed slots are the view's methods.
    return make_interface("ICoreWebView2", {kWebView}, 61,
                          {{3, slot(&view_get_settings)},
                           {4, slot(&view_get_source)},
                           {5, slot(&view_navigate)},
                           {6, slot(&view_navigate_to_string)},
                           {27, slot(&view_add_script)},
                           {28, slot(&view_remove_script)},
                           {29, slot(&view_execute_script)},
                           {31, slot(&view_reload)},
                           {32, slot(&view_post_json)},
                           {33, slot(&view_post_string)},
                           {43, slot(&view_stop)},
                           {kViewEvents[Event].add, slot(&view_add_event<Event>)}...,
                           {kViewEvents[Event].add + 1, slot(&view_remove_event<Event>)}...});
}

const Interface& view_interface() {
    // Built once, and also used as an identity: closed() compares tables against it to tell a view
    // from a controller.
    static const Interface made = view_interface_of(std::make_index_sequence<kViewEvents.size()>());
    return made;
}

// ---- Playing the events file ----

void raise_message(WebView& view, const std::string& source, const std::string& payload, bool is_string) {
    // Created with one reference for the duration of the raise and never freed.
    auto* arguments = new MessageArguments{};
    init_object(arguments->com, message_arguments_interface(), 1, arguments);
    arguments->source = wide(source);
    // A string message keeps its text and sends the quoted form as JSON: a payload of hi gives the
    // JSON "hi" with its quotes. A JSON message is passed through as given and has no text.
    if (is_string) {
        arguments->text = wide(payload);
        arguments->json = json_string(*arguments->text);
    } else {
        arguments->json = wide(payload);
    }
    const int handlers = raise("WebMessageReceived", &view.com, &arguments->com);
    // The record holds the payload as it was in the events file, not its JSON form.
    record.line({"event", "WebMessageReceived", source, payload, "handlers " + std::to_string(handlers)});
    release(&arguments->com);
}

// The success flag and status code are passed to the handlers exactly as the events file gives
// them.
void raise_completed(WebView& view, bool success, int status) {
    auto* arguments = new CompletedArguments{};
    init_object(arguments->com, completed_arguments_interface(), 1, arguments);
    arguments->success = success ? TRUE : FALSE;
    arguments->web_error_status = status;
    // Carries the id of the latest NavigationStarting, so a completion after a cancelled
    // navigation still reports that navigation's id.
    arguments->id = navigation_id;
    const int handlers = raise("NavigationCompleted", &view.com, &arguments->com);
    record.line({"event", "NavigationCompleted", success ? "success" : "failure", std::to_string(status),
                 "handlers " + std::to_string(handlers)});
    release(&arguments->com);
}

void raise_new_window(WebView& view, const std::string& uri) {
    auto* arguments = new NewWindowArguments{};
    init_object(arguments->com, new_window_arguments_interface(), 1, arguments);
    arguments->uri = wide(uri);
    const int handlers = raise("NewWindowRequested", &view.com, &arguments->com);
    record.line({"event", "NewWindowRequested", uri, "handlers " + std::to_string(handlers),
                 "handled " + std::to_string(arguments->handled)});
    release(&arguments->com);
}

// Plays the next line of the events file; each line is one turn of the message loop.
void play_next(WebView& view) {
    // With no lines left, nothing more is posted and playing stops.
    if (script.events.empty()) return;
    // Each line is consumed whether it plays, waits or faults, so a line is never played twice.
    const auto fields = std::move(script.events.front());
    script.events.pop_front();
    const std::string& what = fields[0];
    // If the script has already run since the last await, the line is done and play goes on.
    // Otherwise it waits, with nothing posted, until ExecuteScript sees the script.
    if (what == "await-script" && fields.size() == 2) {
        if (!script_executed(fields[1])) {
            awaited_script = fields[1];
            record.line({"awaiting", fields[1]});
            return;
        }
    } else if (what == "message" && fields.size() == 3) {
        raise_message(view, fields[1], fields[2], true);
    } else if (what == "json-message" && fields.size() == 3) {
        raise_message(view, fields[1], fields[2], false);
    } else if (what == "navigation" && fields.size() == 2) {
        // A scripted navigation raises only NavigationStarting. NavigationCompleted comes only
        // from its own line.
        if (start_navigation(view, wide(fields[1]))) view.source = wide(fields[1]);
    } else if (what == "new-window" && fields.size() == 2) {
        raise_new_window(view, fields[1]);
    } else if (what == "navigation-completed" && fields.size() == 3) {
        // A success field of anything other than 1 counts as failure; the status must be a decimal
        // integer.
        raise_completed(view, fields[1] == "1", std::stoi(fields[2]));
    } else {
        // A known name with the wrong number of fields also ends up here, since every test above
        // checks the count too.
        fault("unknown line in the events file: " + what);
    }
    // The next line always waits for a later turn, so any tasks the handlers posted run first.
    post([&view] { play_next(view); });
}

// ---- The controller ----

struct Controller {
    Object com;
    // The window given to CreateCoreWebView2Controller. put_Bounds compares against its client
    // area.
    HWND parent = nullptr;
    BOOL visible = TRUE;
    RECT bounds{};
    // Stored as alpha, red, green, blue, the order of Color, so get and put copy bytes straight
    // across.
    BYTE color[4]{255, 255, 255, 255};  // A, R, G, B
    bool closed = false;
    // Embedded, so each controller has exactly one view, and the view's back pointer stays valid.
    WebView view;
};

bool closed(void* self) {
    const auto* object = static_cast<Object*>(self);
    // A view is told apart by its table; it asks its controller. Any other object is taken to be a
    // controller.
    if (object->type == &view_interface()) return kind<WebView>(self).controller->closed;
    return kind<Controller>(self).closed;
}

std::string rectangle_text(const RECT& rectangle) {
    // Left, top, right, bottom, separated by spaces.
    return std::to_string(rectangle.left) + " " + std::to_string(rectangle.top) + " " +
           std::to_string(rectangle.right) + " " + std::to_string(rectangle.bottom);
}

HRESULT STDMETHODCALLTYPE controller_get_visible(void* self, BOOL* visible) {
    return enter(self, 3, "get_IsVisible") ? give(visible, kind<Controller>(self).visible) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE controller_put_visible(void* self, BOOL visible) {
    if (!enter(self, 4, "put_IsVisible", {std::to_string(visible)})) return E_FAIL;
    kind<Controller>(self).visible = visible;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(void* self, RECT* bounds) {
    // All zero until the first put_Bounds.
    return enter(self, 5, "get_Bounds") ? give(bounds, kind<Controller>(self).bounds) : E_FAIL;
}
// Recorded with the parent window's client area at the time, which the bounds are meant to fill.
HRESULT STDMETHODCALLTYPE controller_put_bounds(void* self, RECT bounds) {
    auto& controller = kind<Controller>(self);
    RECT client{};
    // The client area is read before the call is recorded, so both go on the same record line.
    GetClientRect(controller.parent, &client);
    if (!enter(self, 6, "put_Bounds", {rectangle_text(bounds), "client " + rectangle_text(client)}))
        return E_FAIL;
    controller.bounds = bounds;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(void* self, int reason) {
    // Only the numeric reason is recorded.
    return enter(self, 12, "MoveFocus", {std::to_string(reason)}) ? S_OK : E_FAIL;
}
HRESULT STDMETHODCALLTYPE controller_get_parent(void* self, HWND* parent) {
    return enter(self, 21, "get_ParentWindow") ? give(parent, kind<Controller>(self).parent) : E_FAIL;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(void* self) {
    return enter(self, 23, "NotifyParentWindowPositionChanged") ? S_OK : E_FAIL;
}

// Synchronous; lets go of every handler, as the runtime does.
HRESULT STDMETHODCALLTYPE controller_close(void* self) {
    // A Close on a released controller is refused like any other call.
    if (!enter(self, 24, "Close")) return E_FAIL;
    auto& controller = kind<Controller>(self);
    // A second Close succeeds and does nothing, so no handler is dropped twice.
    if (controller.closed) return S_OK;
    controller.closed = true;
    // Every active registration in the list is dropped and recorded as "closed". Later add_X calls
    // are still accepted.
    for (auto& registration : registrations) {
        if (registration.active) drop(registration, "closed");
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_get_view(void* self, void** view) {
    if (!enter(self, 25, "get_CoreWebView2")) return E_FAIL;
    if (view == nullptr) return E_POINTER;
    // Every call gives out the same embedded view, with one more reference; the first call hands
    // it out.
    auto& object = kind<Controller>(self).view.com;
    add_ref(&object);
    *view = &object;
    return S_OK;
}

// Passed by value as four bytes in alpha, red, green, blue order.
struct Color {
    BYTE a;
    BYTE r;
    BYTE g;
    BYTE b;
};

HRESULT STDMETHODCALLTYPE controller_get_color(void* self, Color* color) {
    if (!enter(self, 26, "get_DefaultBackgroundColor")) return E_FAIL;
    if (color == nullptr) return E_POINTER;
    const auto& stored = kind<Controller>(self).color;
    *color = {stored[0], stored[1], stored[2], stored[3]};
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_color(void* self, Color color) {
    if (!enter(self, 27, "put_DefaultBackgroundColor",
               {std::to_string(color.a) + " " + std::to_string(color.r) + " " + std::to_string(color.g) +
                " " + std::to_string(color.b)}))
        return E_FAIL;
    // Alpha 0 or 255 only, as the runtime documents.
    if (color.a != 0 && color.a != 255) return E_INVALIDARG;
    // Stored only after the alpha check, so a refused color leaves the old one.
    auto& stored = kind<Controller>(self).color;
    stored[0] = color.a;
    stored[1] = color.r;
    stored[2] = color.g;
    stored[3] = color.b;
    return S_OK;
}

std::vector<std::pair<int, Slot>> controller_slots(bool second) {
    // The first interface's slots, common to both tables.
    std::vector<std::pair<int, Slot>> slots{
        {3, slot(&controller_get_visible)},   {4, slot(&controller_put_visible)},
        {5, slot(&controller_get_bounds)},    {6, slot(&controller_put_bounds)},
        {12, slot(&controller_move_focus)},   {21, slot(&controller_get_parent)},
        {23, slot(&controller_parent_moved)}, {24, slot(&controller_close)},
        {25, slot(&controller_get_view)}};
    // The second interface adds only the color getter and setter, at slots 26 and 27.
    if (second) {
        slots.push_back({26, slot(&controller_get_color)});
        slots.push_back({27, slot(&controller_put_color)});
    }
    return slots;
}

// The second controller interface continues the first's table; a runtime without it has 26 slots only.
const Interface& controller_interface() {
    // Both tables are built on the first call. The choice is made per call, from the events file
    // read at attach.
    static const Interface with_second =
        make_interface("ICoreWebView2Controller", {kController, kController2}, 28, controller_slots(true));
    static const Interface first_only =
        make_interface("ICoreWebView2Controller", {kController}, 26, controller_slots(false));
    // A controller made with only the first interface answers only the first controller IID, so
    // the launcher's query for the second fails.
    return script.controller2 ? with_second : first_only;
}

// ---- The environment ----

HRESULT STDMETHODCALLTYPE environment_create_controller(void* self, HWND parent, void* handler) {
    wchar_t title[256] = L"";
    // The title is read before the call is recorded, so the record shows which window the launcher
    // passed.
    GetWindowTextW(parent, title, 256);
    if (!enter(self, 3, "CreateCoreWebView2Controller",
               {std::string("parent ") + (IsWindow(parent) ? "window" : "not a window"),
                "title " + utf8(title)}))
        return E_FAIL;
    if (handler == nullptr) return E_POINTER;
    // A parent that is not a window is refused synchronously, and the handler is never called.
    if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    // The handler is held until the completion task releases it.
    foreign_add_ref(handler);
    post([parent, handler] {
        Controller* controller = nullptr;
        // When a failure is scripted, no objects are made, and the handler receives that HRESULT
        // with a null controller.
        if (SUCCEEDED(script.controller_completion)) {
            controller = new Controller{};
            // The controller starts with one reference, held only until the handler has run.
            init_object(controller->com, controller_interface(), 1, controller);
            controller->parent = parent;
            // The view and its settings start at zero references. They become the launcher's only
            // when it asks for them.
            init_object(controller->view.com, view_interface(), 0, &controller->view);
            controller->view.controller = controller;
            init_object(controller->view.settings.com, settings_interface(), 0, &controller->view.settings);
        }
        complete(handler, "CreateCoreWebView2Controller", hresult_text(script.controller_completion),
                 script.controller_completion, controller ? &controller->com : nullptr);
        // If the launcher did not AddRef the controller in its handler, the count reaches zero
        // here and a released line appears.
        if (controller) release(&controller->com);
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_get_version(void* self, LPWSTR* version) {
    if (!enter(self, 5, "get_BrowserVersionString")) return E_FAIL;
    // A fixed version string, a fresh copy for each call.
    return copy_out(L"109.0.1518.140", version);
}

const Interface& environment_interface() {
    // Eight slots. Only creating a controller and the version getter are implemented; slots 4, 6
    // and 7 fault.
    static const Interface made =
        make_interface("ICoreWebView2Environment", {kEnvironment}, 8,
                       {{3, slot(&environment_create_controller)}, {5, slot(&environment_get_version)}});
    return made;
}

struct Environment {
    Object com;
};

// What the launcher's options object answers, each getter at its slot.
void ask_options(void* options) {
    void* answered = nullptr;
    // The three queries are tried in turn, and each result is recorded with whether an object came
    // back.
    for (const auto& [iid, name] :
         {std::pair{kUnknown, "IUnknown"}, std::pair{kEnvironmentOptions, "Options"},
          std::pair{kEnvironmentOptions2, "Options2"}}) {
        const HRESULT result = foreign_query(options, iid, &answered);
        record.line({"asked", "ICoreWebView2EnvironmentOptions", "0", "QueryInterface " + std::string(name),
                     hresult_text(result), answered == nullptr ? "null" : "an object"});
        // Each reference a query adds is given back at once, so asking leaves the launcher's
        // counts as they were.
        if (SUCCEEDED(result) && answered != nullptr) foreign_release(answered);
        // Reset so that a query which does not write its out pointer is recorded as null, not as
        // the previous answer.
        answered = nullptr;
    }
    using GetText = HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*);
    for (const auto& [index, name] :
         {std::pair{3, "get_AdditionalBrowserArguments"}, std::pair{5, "get_Language"},
          std::pair{7, "get_TargetCompatibleBrowserVersion"}}) {
        LPWSTR value = nullptr;
        // Each string getter is called through its slot; the strings are recorded, then freed with
        // CoTaskMemFree, which accepts null.
        const HRESULT result = reinterpret_cast<GetText>(slot_of(options, index))(options, &value);
        record.line({"asked", "ICoreWebView2EnvironmentOptions", std::to_string(index), name,
                     hresult_text(result), utf8(value)});
        CoTaskMemFree(value);
    }
    // Starts at 2, neither TRUE nor FALSE, so a getter that writes nothing shows up as 2 in the
    // record.
    BOOL allow = 2;
    const HRESULT result =
        reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*)>(slot_of(options, 9))(options, &allow);
    record.line({"asked", "ICoreWebView2EnvironmentOptions", "9",
                 "get_AllowSingleSignOnUsingOSPrimaryAccount", hresult_text(result), std::to_string(allow)});
}

}  // namespace

// ---- The loader's exports ----

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder, void* options,
                                             void* handler) {
    // The first call fixes the thread whose message loop runs every completion and event.
    start_on_this_thread();
    // The call is recorded before its arguments are checked, so even a refused call appears.
    record.line({"call", "WebView2Loader", "-", "CreateCoreWebView2EnvironmentWithOptions",
                 utf8(browser_folder), utf8(user_data_folder),
                 options == nullptr ? "no options" : "options"});
    // A null handler is refused before any reference is taken on the options.
    if (handler == nullptr) return E_POINTER;
    // The options are read now and held until the completion, as the runtime may read them later.
    if (options != nullptr) {
        // Held until the completion task releases it and records the count left.
        foreign_add_ref(options);
        ask_options(options);
    }
    foreign_add_ref(handler);
    // The environment completes on a later turn, never inside this call.
    post([options, handler] {
        Environment* environment = nullptr;
        if (SUCCEEDED(script.environment_completion)) {
            environment = new Environment{};
            init_object(environment->com, environment_interface(), 1, environment);
        }
        complete(handler, "CreateCoreWebView2EnvironmentWithOptions",
                 hresult_text(script.environment_completion), script.environment_completion,
                 environment ? &environment->com : nullptr);
        // If the launcher did not keep the environment, it is released here.
        if (environment) release(&environment->com);
        if (options != nullptr) {
            const ULONG options_left = foreign_release(options);
            record.line(
                {"dropped", "EnvironmentOptions", "-", "created", "left " + std::to_string(options_left)});
        }
    });
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
    // Recorded only. It does not fix the thread, so it can run before
    // CreateCoreWebView2EnvironmentWithOptions.
    record.line({"call", "WebView2Loader", "-", "GetAvailableCoreWebView2BrowserVersionString",
                 utf8(browser_folder)});
    // The same fixed version string as the environment's getter.
    return copy_out(L"109.0.1518.140", version);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The record opens and the events file is read at attach, before any export can run, so
        // the completions are already set for the first call.
        record.open();
        read_script();
    } else if (reason == DLL_PROCESS_DETACH) {
        // Each object's count at unload: a count above zero on a handed-out object shows a
        // reference the launcher never gave back.
        for (const auto* object : objects) {
            record.line({"exit", object->type->name, "#" + std::to_string(object->serial),
                         "references " + std::to_string(object->references)});
        }
        // Handlers still registered at unload were neither removed nor dropped by Close.
        for (const auto& registration : registrations) {
            if (registration.active)
                record.line({"exit", "handler still held", registration.event,
                             "token " + std::to_string(registration.token)});
        }
        record.line({"exit", "unloaded"});
        // Closed last, after the unloaded line, so that line ends a complete record.
        record.close();
    }
    return TRUE;
}
