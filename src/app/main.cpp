// The window: GLFW with an OpenGL 3 context, Dear ImGui drawn every frame the
// application needs one, and nothing at all while it is idle.

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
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
              KEY_ESCAPE == GLFW_KEY_ESCAPE && KEY_ENTER == GLFW_KEY_ENTER);

namespace {

std::string glfw_error;

void remember_error(int code, const char* description) {
    glfw_error = description ? description : "GLFW error " + std::to_string(code);
}

int fail(const char* what) {
    std::fprintf(stderr, "Error: %s\n", glfw_error.empty() ? what : glfw_error.c_str());
    return 1;
}

// A key pressed and released between two frames would never be seen down:
// ImGui reads the keys' state once per frame. Such a release is held back
// until a frame has seen the key down.
GLFWkeyfun imgui_key_callback = nullptr;
std::vector<int> pressed_since_frame;
std::vector<int> held_releases;

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (imgui_key_callback) imgui_key_callback(window, key, scancode, action, mods);
    if (key < 0 || key >= static_cast<int>(IM_ARRAYSIZE(ImGui::GetIO().KeysDown))) return;
    if (action == GLFW_PRESS) pressed_since_frame.push_back(key);
    if (action == GLFW_RELEASE &&
        std::find(pressed_since_frame.begin(), pressed_since_frame.end(), key) != pressed_since_frame.end()) {
        ImGui::GetIO().KeysDown[key] = true;
        held_releases.push_back(key);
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
    keep_atlas_memory();
    glfwSetErrorCallback(remember_error);
    if (!glfwInit()) return fail("cannot initialise the window system");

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
        return fail("cannot open a window with an OpenGL 3 context");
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
        if (!held_releases.empty()) app.repaint_after = 0.0;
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
