// The few calls of libwayland-client that the kit makes itself (the probe before GLFW starts, and
// the frame pacing of the window's surface), run in the game's process. The library is opened at
// run time, as GLFW opens it, so that the kit links no Wayland library and runs where there is none.
#pragma once

#include <cstdint>

struct wl_display;
struct wl_proxy;
struct wl_event_queue;
struct wl_interface;

struct ofWaylandClient {
    wl_display* (*connectToFd)(int fd);
    void (*disconnect)(wl_display* display);
    int (*getFd)(wl_display* display);
    int (*getError)(wl_display* display);
    int (*flush)(wl_display* display);
    int (*prepareRead)(wl_display* display);
    int (*dispatchPending)(wl_display* display);
    int (*prepareReadQueue)(wl_display* display, wl_event_queue* queue);
    int (*readEvents)(wl_display* display);
    void (*cancelRead)(wl_display* display);
    int (*dispatchQueuePending)(wl_display* display, wl_event_queue* queue);
    wl_event_queue* (*createQueue)(wl_display* display);
    void (*destroyQueue)(wl_event_queue* queue);
    wl_proxy* (*marshalFlags)(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                              std::uint32_t version, std::uint32_t flags, ...);
    int (*addListener)(wl_proxy* proxy, void (**listener)(void), void* data);
    void (*destroy)(wl_proxy* proxy);
    std::uint32_t (*getVersion)(wl_proxy* proxy);
    void* (*createWrapper)(void* proxy);
    void (*destroyWrapper)(void* wrapper);
    void (*setQueue)(wl_proxy* proxy, wl_event_queue* queue);
    const wl_interface* registryInterface;
    const wl_interface* callbackInterface;
};

// The library's calls, or nullptr where it is not installed. Opened once and kept open; from then
// on the library's own complaints become the kit's warning lines, or nothing while `quiet`.
const ofWaylandClient* ofWaylandClientLibrary();

// While true, the library's complaints are dropped: a probe of a socket that may be anything
// reports what it found in a line of its own.
void ofSetWaylandClientQuiet(bool quiet);

// Waits until `fd` has something to read or `timeoutMs` (-1: no bound) has passed, with the
// termination signals blocked except inside the wait, so that one arriving just before it cuts it
// short too. Returns the poll's revents, 0 on timeout, -1 when a termination signal is pending.
int ofWaitForWaylandEvents(int fd, int timeoutMs);
