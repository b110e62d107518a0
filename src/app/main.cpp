// The window: GLFW with an OpenGL 3 context, Dear ImGui drawn every frame the
// application needs one, and nothing at all while it is idle.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/font_atlas.h"
#include "app/frame.h"
#include "app/icon.h"
#include "app/keys.h"
#include "app/start_up.h"
#include "app/window_size.h"

static_assert(KEY_F == GLFW_KEY_F && KEY_DELETE == GLFW_KEY_DELETE && KEY_F5 == GLFW_KEY_F5 &&
              KEY_ESCAPE == GLFW_KEY_ESCAPE && KEY_ENTER == GLFW_KEY_ENTER && KEY_C == GLFW_KEY_C &&
              KEY_RIGHT == GLFW_KEY_RIGHT && KEY_LEFT == GLFW_KEY_LEFT && KEY_DOWN == GLFW_KEY_DOWN &&
              KEY_UP == GLFW_KEY_UP && KEY_PAGE_UP == GLFW_KEY_PAGE_UP && KEY_PAGE_DOWN == GLFW_KEY_PAGE_DOWN &&
              KEY_HOME == GLFW_KEY_HOME && KEY_END == GLFW_KEY_END && KEY_KEYPAD_ENTER == GLFW_KEY_KP_ENTER);

namespace {

std::string glfw_error;

void remember_error(int code, const char* description) {
    glfw_error = description ? description : "GLFW error " + std::to_string(code);
}

// No window could be opened: most often there is no graphical session at
// all (a console, ssh without X forwarding), where ombrel-scan does the work.
// What the window system said follows, for when there is one.
int no_window() {
    std::fprintf(stderr, "%s\n", no_display_text().c_str());
    if (!glfw_error.empty()) std::fprintf(stderr, "(GLFW: %s)\n", glfw_error.c_str());
    return 1;
}

// A key pressed and released between two frames would never be seen down:
// ImGui reads the keys' state once per frame. Such a release is held back
// until a frame has seen the key down.
GLFWkeyfun imgui_key_callback = nullptr;
std::vector<int> pressed_since_frame;
std::vector<int> held_releases;

// The modifiers as the keys down say, held ones included: Ctrl and C both
// pressed and released between two frames still make a Ctrl+C.
void modifiers_from_keys(ImGuiIO& io) {
    const auto down = [&io](int a, int b) { return io.KeysDown[a] || io.KeysDown[b]; };
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (imgui_key_callback) imgui_key_callback(window, key, scancode, action, mods);
    if (key < 0 || key >= static_cast<int>(IM_ARRAYSIZE(ImGui::GetIO().KeysDown))) return;
    if (action == GLFW_PRESS) pressed_since_frame.push_back(key);
    // A release while keys pressed since the frame are still unseen is held
    // too, whichever key it is: a chord typed quickly (Ctrl down in one
    // frame, C down and up and Ctrl up before the next) keeps its modifier.
    if (action == GLFW_RELEASE && !pressed_since_frame.empty()) {
        ImGui::GetIO().KeysDown[key] = true;
        held_releases.push_back(key);
        modifiers_from_keys(ImGui::GetIO());
    }
}

// Files dropped on the window, handed to the next frame.
std::vector<std::string> dropped_paths;

void on_drop(GLFWwindow*, int count, const char** paths) {
    for (int i = 0; i < count; ++i)
        if (paths[i]) dropped_paths.emplace_back(paths[i]);
}

}  // namespace

int main(int argc, char** argv) {
    set_start_language();
    const auto args = parse_start_args(argc, argv);
    if (!args) {
        std::fprintf(stderr, "ombrel-disk: %s\n", args.error().c_str());
        return 2;
    }
    if (args->ask == StartArgs::Ask::Help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (args->ask == StartArgs::Ask::Version) {
        std::printf("%s %s\n", APP_TITLE, APP_VERSION);
        return 0;
    }
    // Without either, GLFW would only say that DISPLAY is missing.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return no_window();

    keep_atlas_memory();
    glfwSetErrorCallback(remember_error);
    if (!glfwInit()) return no_window();

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    float scale = 1.0f;
    int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        float sx = 1, sy = 1;
        glfwGetMonitorContentScale(monitor, &sx, &sy);
        if (sy >= 0.5f && sy <= 4.0f) scale = sy;
        glfwGetMonitorWorkarea(monitor, &work_x, &work_y, &work_width, &work_height);
    }
    // A 2x scale on a laptop screen would otherwise open taller than the screen.
    const WindowSize first = initial_window_size(scale, work_width, work_height);
    GLFWwindow* window = glfwCreateWindow(first.width, first.height, APP_TITLE, nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return no_window();
    }
    const WindowSize smallest = minimum_window_size(scale, work_width, work_height);
    glfwSetWindowSizeLimits(window, smallest.width, smallest.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    std::vector<std::uint8_t> icon = make_icon(64);
    GLFWimage image{64, 64, icon.data()};
    glfwSetWindowIcon(window, 1, &image);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is saved when the window closes
    // A blinking cursor would need frames while idle.
    io.ConfigInputTextCursorBlink = false;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    imgui_key_callback = glfwSetKeyCallback(window, on_key);
    glfwSetDropCallback(window, on_drop);
    ImGui_ImplOpenGL3_Init("#version 130");

    AppState app = create_app(argc, argv);
    app.ui.pixels_per_point = scale;
    app.fonts.scale = scale;
    ImGui::GetStyle().ScaleAllSizes(scale);

    // Input changes what the next frames show (hover, release); two more frames
    // after the last event let ImGui settle before the loop sleeps.
    int settle = 2;
    while (!glfwWindowShouldClose(window)) {
        if (app.fonts.dirty) {
            build_fonts(app.fonts, *io.Fonts);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        pressed_since_frame.clear();
        app.dropped = std::exchange(dropped_paths, {});
        update(app);
        ImGui::Render();
        // Keys released before this frame saw them go up now, and the next
        // frame shows that.
        for (int key : held_releases) io.KeysDown[key] = false;
        if (!held_releases.empty()) {
            modifiers_from_keys(io);
            app.repaint_after = 0.0;
        }
        held_releases.clear();
        // The frame brought characters the atlas lacks (a scan's names, a
        // language): it would show them as boxes. Draw it again at once with
        // the atlas rebuilt instead of showing it.
        if (app.fonts.dirty) continue;
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);

        if (settle > 0 || (app.repaint_after && *app.repaint_after <= 0)) {
            --settle;
            glfwPollEvents();
            continue;
        }
        if (app.repaint_after) glfwWaitEventsTimeout(*app.repaint_after);
        else glfwWaitEvents();
        settle = 2;
    }

    // Jobs still running stop; none is left behind detached.
    stop_all_tasks(app.tasks);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    std::quick_exit(0);
}
