// The yardstick for the game's whole-program benchmarks: the same window, the same frame and the
// same output, written straight on GLFW, OpenGL and FreeImage with nothing in between.
//
// A 720 x 480 window with the game's framebuffer (double-buffered RGBA8, 24-bit depth, no stencil,
// 4 samples, OpenGL 2.1, vsync asked for), hidden until the first frame's update. Each frame: ten
// easing steps toward the mouse, the grey clear of colour and depth, ten 50 x 50 textured quads
// from one texture made once from data/img.jpg (decoded and scaled bicubic to 50 x 50, as the game
// does), ten flushed "x - y" lines on standard output, the swap and the event poll. A termination
// signal ends the loop after the current frame, as in the game.
#include <FreeImage.h>
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int windowWidth = 720;
constexpr int windowHeight = 480;
constexpr int spriteSize = 50;
constexpr int hordeSize = 10;
constexpr int speed = 10;

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

int mouseX = 0;
int mouseY = 0;

void onCursor(GLFWwindow*, double x, double y) {
    mouseX = static_cast<int>(x);
    mouseY = static_cast<int>(y);
}

std::string spritePath() {
    char executable[4096];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string folder = length > 0 ? std::string(executable, static_cast<std::size_t>(length)) : "./";
    folder.erase(folder.rfind('/') + 1);
    return folder + "data/img.jpg";
}

// The sprite as 50 x 50 RGB rows, top row first; a plain grey square when the file is missing.
std::vector<unsigned char> loadSprite() {
    std::vector<unsigned char> rgb(spriteSize * spriteSize * 3, 128);
    const std::string path = spritePath();
    FIBITMAP* decoded = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
    if (!decoded) {
        return rgb;
    }
    FIBITMAP* colour = FreeImage_GetBPP(decoded) == 24 ? decoded : FreeImage_ConvertTo24Bits(decoded);
    FIBITMAP* scaled = FreeImage_Rescale(colour, spriteSize, spriteSize, FILTER_BICUBIC);
    for (int row = 0; scaled && row < spriteSize; ++row) {
        const BYTE* source = FreeImage_GetScanLine(scaled, spriteSize - 1 - row);
        unsigned char* target = &rgb[static_cast<std::size_t>(row) * spriteSize * 3];
        for (int column = 0; column < spriteSize; ++column, source += 3, target += 3) {
            target[0] = source[FI_RGBA_RED];
            target[1] = source[FI_RGBA_GREEN];
            target[2] = source[FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(scaled);
    if (colour != decoded) {
        FreeImage_Unload(colour);
    }
    FreeImage_Unload(decoded);
    return rgb;
}

}  // namespace

int main() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }

    if (!glfwInit()) {
        std::fprintf(stderr, "couldn't init GLFW\n");
        return 1;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 4);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(windowWidth, windowHeight, "", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "couldn't create GLFW window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSetCursorPosCallback(window, onCursor);
    glfwSwapInterval(1);

    const std::vector<unsigned char> sprite = loadSprite();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // 150-byte rows
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, spriteSize, spriteSize, 0, GL_RGB, GL_UNSIGNED_BYTE, sprite.data());

    // The state never changes, so it is set once.
    glViewport(0, 0, windowWidth, windowHeight);
    glClearColor(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, windowWidth, windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    int x[hordeSize];
    int y[hordeSize];
    for (int i = 0; i < hordeSize; ++i) {
        x[i] = 1;
        y[i] = 1;
    }
    bool shown = false;
    while (!stopRequested && !glfwWindowShouldClose(window)) {
        for (int i = 0; i < hordeSize; ++i) {
            x[i] = static_cast<int>(static_cast<float>(x[i]) + (static_cast<float>(mouseX) - static_cast<float>(x[i])) / speed);
            y[i] = static_cast<int>(static_cast<float>(y[i]) + (static_cast<float>(mouseY) - static_cast<float>(y[i])) / speed);
        }
        if (!shown) {
            glfwShowWindow(window);
            shown = true;
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < hordeSize; ++i) {
            const float left = static_cast<float>(x[i]);
            const float top = static_cast<float>(y[i]);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex2f(left, top);
            glTexCoord2f(1, 0);
            glVertex2f(left + spriteSize, top);
            glTexCoord2f(1, 1);
            glVertex2f(left + spriteSize, top + spriteSize);
            glTexCoord2f(0, 1);
            glVertex2f(left, top + spriteSize);
            glEnd();
            std::printf("%d - %d\n", x[i], y[i]);
            std::fflush(stdout);
        }
        glfwSwapBuffers(window);
        glfwPollEvents();
    }

    glDeleteTextures(1, &texture);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
