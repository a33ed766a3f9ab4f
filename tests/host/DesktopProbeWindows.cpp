// The desktop as Windows (or Wine) shows it, read through GDI and the window tree, with
// the plug-in's SwapBuffers and InvalidateRect imports counted.
#include "DesktopProbe.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include <dxgi.h>
#include <windows.h>

#include <GL/gl.h>

namespace desktop_probe
{
namespace
{
HWND windowOf (juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (HWND) peer->getNativeHandle() : nullptr;
}

// Wine's own setting; empty on Windows.
juce::String wineGraphicsDriver()
{
    wchar_t value[64] {};
    DWORD size = sizeof (value);
    if (RegGetValueW (HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Graphics", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return juce::String (value);
}

// Wine's version, such as "8.0"; empty on Windows.
juce::String wineVersion()
{
    using GetVersion = const char* (*) ();
    const auto getVersion = reinterpret_cast<GetVersion> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "wine_get_version")));
    return getVersion != nullptr ? juce::String (getVersion()) : juce::String();
}

bool isWine()
{
    return wineVersion().isNotEmpty();
}

std::atomic<int> standInVBlanks { 0 };

// A display refreshing at 60 Hz.
HRESULT STDMETHODCALLTYPE waitForVBlankAt60Hz (IDXGIOutput*)
{
    using namespace std::chrono;
    constexpr auto period = duration_cast<steady_clock::duration> (duration<double> (1.0 / 60.0));
    const auto now = steady_clock::now().time_since_epoch();
    std::this_thread::sleep_until (steady_clock::time_point ((now / period + 1) * period));
    ++standInVBlanks;
    return S_OK;
}

// JUCE times its windows' frames (VBlankAttachment, and the repaints it batches) by the
// display's vertical blank through IDXGIOutput::WaitForVBlank, which Wine 8 leaves a stub
// that fails: no frame would ever come. Every output shares the one method table in
// Wine's dxgi.dll, so the plug-in's outputs get this stand-in too. The slot is the 11th:
// IUnknown's three, IDXGIObject's four, GetDesc, GetDisplayModeList,
// FindClosestMatchingMode, WaitForVBlank.
juce::String standInForWineVBlank()
{
    IDXGIFactory* factory = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    juce::String result;

    if (FAILED (CreateDXGIFactory (__uuidof(IDXGIFactory), reinterpret_cast<void**> (&factory)))
        || factory->EnumAdapters (0, &adapter) != S_OK || adapter->EnumOutputs (0, &output) != S_OK)
        result = "no DXGI output to wait on";
    else if (output->WaitForVBlank() == S_OK)
        result = "Wine's own vertical blanks";
    else
    {
        auto** slot = *reinterpret_cast<void***> (output) + 10;
        DWORD protection = 0;
        if (VirtualProtect (slot, sizeof (void*), PAGE_READWRITE, &protection))
        {
            auto* original = *slot;
            *slot = reinterpret_cast<void*> (&waitForVBlankAt60Hz);
            if (output->WaitForVBlank() != S_OK || standInVBlanks.load() == 0)
                *slot = original;
            VirtualProtect (slot, sizeof (void*), protection, &protection);
        }
        result = standInVBlanks.load() > 0 ? "vertical blanks at 60 Hz from the test, in place of Wine's stub"
                                           : "no vertical blanks: Wine's stub could not be replaced";
    }

    for (IUnknown* object : { (IUnknown*) output, (IUnknown*) adapter, (IUnknown*) factory })
        if (object != nullptr)
            object->Release();
    return result;
}

std::atomic<int> framesSwapped { 0 };
std::atomic<int> windowInvalidations { 0 };

using SwapBuffersFunction = BOOL (WINAPI*) (HDC);
using InvalidateRectFunction = BOOL (WINAPI*) (HWND, const RECT*, BOOL);
std::atomic<SwapBuffersFunction> systemSwapBuffers { nullptr };
std::atomic<InvalidateRectFunction> systemInvalidateRect { nullptr };

BOOL WINAPI countingSwapBuffers (HDC dc)
{
    ++framesSwapped;
    return systemSwapBuffers.load() (dc);
}

BOOL WINAPI countingInvalidateRect (HWND window, const RECT* area, BOOL erase)
{
    ++windowInvalidations;
    return systemInvalidateRect.load() (window, area, erase);
}

// Points the module's import of library!function at the replacement, keeping what it
// pointed at in original; true once it points there. A module loaded again brings a fresh
// import table, so this is checked on every call.
template <typename Function>
bool redirectImport (HMODULE module, const char* library, const char* function, Function replacement, std::atomic<Function>& original)
{
    auto* base = reinterpret_cast<BYTE*> (module);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + reinterpret_cast<const IMAGE_DOS_HEADER*> (base)->e_lfanew);
    const auto& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;

    for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); descriptor->Name != 0; ++descriptor)
    {
        if (lstrcmpiA (reinterpret_cast<const char*> (base + descriptor->Name), library) != 0)
            continue;

        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*> (base + descriptor->OriginalFirstThunk);
        auto* address = reinterpret_cast<IMAGE_THUNK_DATA*> (base + descriptor->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++address)
        {
            if (IMAGE_SNAP_BY_ORDINAL (name->u1.Ordinal)
                || lstrcmpA (reinterpret_cast<const char*> (reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + name->u1.AddressOfData)->Name), function) != 0)
                continue;

            auto& slot = address->u1.Function;
            if (slot == reinterpret_cast<ULONG_PTR> (replacement))
                return true;

            DWORD protection = 0;
            if (! VirtualProtect (&slot, sizeof (slot), PAGE_READWRITE, &protection))
                return false;
            original = reinterpret_cast<Function> (slot);
            slot = reinterpret_cast<ULONG_PTR> (replacement);
            VirtualProtect (&slot, sizeof (slot), protection, &protection);
            return true;
        }
    }
    return false;
}
} // namespace

juce::String prepareDesktop()
{
    // Wine's null driver keeps windows in memory only: nothing reaches a screen.
    if (wineGraphicsDriver().equalsIgnoreCase ("null"))
        return "Wine runs its null graphics driver; the editor needs HKCU\\Software\\Wine\\Drivers Graphics = x11 on a display";

    static const auto once = []
    {
        if (isWine())
            std::cout << "Under Wine " << wineVersion() << " (graphics driver \"" << wineGraphicsDriver() << "\"): " << standInForWineVBlank() << std::endl;
        return true;
    }();
    juce::ignoreUnused (once);
    return {};
}

// A context of its own on a hidden window of its own, as the editor's is made.
std::optional<DriverStrings> queryOpenGLDriver()
{
    const auto window = CreateWindowExW (0, L"STATIC", L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    if (window == nullptr)
        return std::nullopt;

    std::optional<DriverStrings> result;
    const auto dc = GetDC (window);
    PIXELFORMATDESCRIPTOR format {};
    format.nSize = sizeof (format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;

    const auto formatIndex = ChoosePixelFormat (dc, &format);
    if (formatIndex != 0 && SetPixelFormat (dc, formatIndex, &format))
    {
        if (const auto context = wglCreateContext (dc))
        {
            if (wglMakeCurrent (dc, context))
            {
                const auto read = [] (GLenum name)
                {
                    const auto* text = glGetString (name);
                    return text != nullptr ? juce::String (reinterpret_cast<const char*> (text)) : juce::String();
                };
                result = DriverStrings { read (GL_VENDOR), read (GL_RENDERER), read (GL_VERSION) };
                wglMakeCurrent (nullptr, nullptr);
            }
            wglDeleteContext (context);
        }
    }

    ReleaseDC (window, dc);
    DestroyWindow (window);
    return result;
}

// Copied from the screen's device context, so what other windows or OpenGL put on top is
// in it, as the user would see it.
juce::Image screenshot (juce::Component& window, const juce::String& name)
{
    RECT area {};
    const auto hwnd = windowOf (window);
    if (hwnd == nullptr || ! GetWindowRect (hwnd, &area))
        return {};

    const auto width = (int) (area.right - area.left);
    const auto height = (int) (area.bottom - area.top);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    juce::Image image;
    const auto screenDC = GetDC (nullptr);
    const auto memoryDC = CreateCompatibleDC (screenDC);
    void* bits = nullptr;
    const auto bitmap = CreateDIBSection (screenDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (bitmap != nullptr)
    {
        const auto previous = SelectObject (memoryDC, bitmap);

        if (BitBlt (memoryDC, 0, 0, width, height, screenDC, area.left, area.top, SRCCOPY | CAPTUREBLT))
        {
            GdiFlush();
            image = juce::Image (juce::Image::RGB, width, height, false);
            const auto* pixels = static_cast<const juce::uint8*> (bits); // B, G, R, unused

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto* p = pixels + 4 * ((size_t) y * (size_t) width + (size_t) x);
                    image.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
                }
        }

        SelectObject (memoryDC, previous);
        DeleteObject (bitmap);
    }

    DeleteDC (memoryDC);
    ReleaseDC (nullptr, screenDC);

    if (image.isValid())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    return image;
}

juce::String whyOpenGLIsNotOnScreen()
{
    if (isWine())
        return "Wine " + wineVersion() + " keeps what OpenGL draws into a child window in an off-screen X window, out of the screen and its screenshots";
    return {};
}

int countWindowsCovering (juce::Component& window)
{
    struct Search
    {
        RECT area {};
        int count = 0;
    } search;

    const auto hwnd = windowOf (window);
    if (hwnd == nullptr || ! GetWindowRect (hwnd, &search.area))
        return -1;

    EnumChildWindows (
        hwnd,
        [] (HWND child, LPARAM data) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*> (data);
            RECT area {};
            if (GetWindowRect (child, &area) && EqualRect (&area, &s.area))
                ++s.count;
            return TRUE;
        },
        (LPARAM) &search);

    return search.count;
}

// Without activating it, so the test's own window keeps the focus as before.
bool showHostWindow (juce::Component& window, bool shouldBeShown)
{
    const auto hwnd = windowOf (window);
    if (hwnd == nullptr)
        return false;

    ShowWindow (hwnd, shouldBeShown ? SW_SHOWNA : SW_HIDE);
    return (IsWindowVisible (hwnd) != FALSE) == shouldBeShown;
}

// JUCE presents every OpenGL frame through gdi32's SwapBuffers, and begins every frame it
// paints itself by invalidating the window (user32's InvalidateRect): the plug-in's
// imports of both are counted.
int framesPresented (bool throughOpenGL)
{
    const auto plugin = GetModuleHandleW (L"NortavelRuvo.vst3");
    if (plugin == nullptr)
        return -1;

    if (throughOpenGL)
        return redirectImport (plugin, "gdi32.dll", "SwapBuffers", &countingSwapBuffers, systemSwapBuffers) ? framesSwapped.load() : -1;
    return redirectImport (plugin, "user32.dll", "InvalidateRect", &countingInvalidateRect, systemInvalidateRect) ? windowInvalidations.load() : -1;
}

double processCpuSeconds()
{
    FILETIME created {}, exited {}, kernel {}, user {};
    if (! GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;

    const auto seconds = [] (const FILETIME& time) // in units of 100 ns
    { return 1.0e-7 * (double) ((ULONGLONG) time.dwHighDateTime << 32 | time.dwLowDateTime); };
    return seconds (kernel) + seconds (user);
}

// Under Wine, Mesa reads the Unix environment it started with, which nothing in the
// process can change later; on Windows there is no such override at all.
juce::String nameTheRenderer (const juce::String& name)
{
    if (juce::SystemStats::getEnvironmentVariable ("force_gl_renderer", {}) == name)
        return {};
    if (! isWine())
        return "the driver's renderer name can only be set under Wine";
    return "Mesa under Wine takes its renderer name from the environment Wine starts with: run with force_gl_renderer=\"" + name + "\"";
}

void stopNamingTheRenderer() {}

void keepTheOpenGLDriverLoaded() {}
} // namespace desktop_probe
