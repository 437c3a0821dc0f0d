// The AppImage's own start-up program (type 2): an ELF file marked "AI" 0x02 at byte 8,
// with the squashfs image of the AppDir appended where the ELF's section headers end.
// It mounts the image read-only through FUSE (or unpacks it to a temporary folder), runs
// AppRun with APPIMAGE, APPDIR and ARGV0 set, and ends with AppRun's exit status. Each
// failure is one line that says what to do instead.
// Built static (clang -static-pie) so the host needs no FUSE or squashfs library.
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <squashfuse/ll.h>

#define TAG "velmoria-appimage"

// Images are made with zstd; squashfuse also links readers for xz, LZ4 and LZO, which this
// runtime does not carry (nothing here reads such an image, and the host needs no
// development package for them).
int lzma_stream_buffer_decode(uint64_t* memlimit, uint32_t flags, const void* allocator, const uint8_t* in,
                              size_t* in_pos, size_t in_size, uint8_t* out, size_t* out_pos, size_t out_size) {
    (void)memlimit, (void)flags, (void)allocator, (void)in, (void)in_pos, (void)in_size, (void)out, (void)out_pos,
        (void)out_size;
    return 11;  // LZMA_PROG_ERROR
}
int LZ4_decompress_safe(const char* src, char* dst, int src_size, int dst_capacity) {
    (void)src, (void)dst, (void)src_size, (void)dst_capacity;
    return -1;
}
int lzo1x_decompress_safe(const unsigned char* src, unsigned long src_len, unsigned char* dst,
                          unsigned long* dst_len, void* work) {
    (void)src, (void)src_len, (void)dst, (void)dst_len, (void)work;
    return -1;
}

static void fail_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs(TAG ": ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

static bool read_exact(int fd, void* buf, size_t size, off_t at) {
    char* p = buf;
    while (size > 0) {
        ssize_t n = pread(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
        at += n;
    }
    return true;
}

// Where the squashfs image starts: the end of the ELF's section header table.
static bool image_offset(const char* file, off_t* offset) {
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Elf64_Ehdr eh;
    bool ok = read_exact(fd, &eh, sizeof eh, 0) && memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
              eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_ident[EI_DATA] == ELFDATA2LSB;
    close(fd);
    if (!ok) return false;
    *offset = (off_t)(eh.e_shoff + (uint64_t)eh.e_shentsize * eh.e_shnum);
    return true;
}

static bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// A traversal path must stay inside the target folder.
static bool safe_relative(const char* path) {
    if (path[0] == '/' || path[0] == '\0') return false;
    for (const char* p = path; *p;) {
        const char* end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if ((len == 2 && p[0] == '.' && p[1] == '.') || (len == 1 && p[0] == '.') || len == 0) return false;
        p += len;
        if (*p == '/') ++p;
    }
    return true;
}

static volatile sig_atomic_t g_child = 0;
// A signal that came while no AppRun ran: the unpacking stops, or AppRun gets it once started.
static volatile sig_atomic_t g_pending_signal = 0;

static void forward_signal(int sig) {
    if (g_child > 0)
        kill((pid_t)g_child, sig);
    else
        g_pending_signal = sig;
}

static void forward_signals(bool interrupt) {
    struct sigaction sa = {0};
    sa.sa_handler = forward_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    if (interrupt)
        sigaction(SIGINT, &sa, NULL);
    else
        // Ctrl-C reaches AppRun through the terminal's process group; the runtime waits on.
        signal(SIGINT, SIG_IGN);
}

static int extract_file(sqfs* fs, sqfs_inode* inode, const char* dest, mode_t mode) {
    int out = open(dest, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    static char buf[1 << 17];
    sqfs_off_t at = 0;
    const sqfs_off_t size = (sqfs_off_t)inode->xtra.reg.file_size;
    while (at < size) {
        sqfs_off_t n = (sqfs_off_t)sizeof buf;
        if (n > size - at) n = size - at;
        if (sqfs_read_range(fs, inode, at, &n, buf) != SQFS_OK || n <= 0 || !write_all(out, buf, (size_t)n)) {
            close(out);
            return -1;
        }
        at += n;
    }
    if (fchmod(out, mode & 07777) != 0) {
        close(out);
        return -1;
    }
    return close(out);
}

// Unpacks the whole image into `root` (which exists). Returns 0, or -1 after one error line.
static int extract_image(const char* image, off_t offset, const char* root) {
    sqfs fs;
    if (sqfs_open_image(&fs, image, (size_t)offset) != SQFS_OK) {
        fail_line("cannot read the image inside %s", image);
        return -1;
    }
    sqfs_traverse trv;
    if (sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) != SQFS_OK) {
        fail_line("cannot list the image inside %s", image);
        sqfs_destroy(&fs);
        return -1;
    }
    int rc = 0;
    sqfs_err err = SQFS_OK;
    char dest[PATH_MAX];
    while (rc == 0 && !g_pending_signal && sqfs_traverse_next(&trv, &err)) {
        if (trv.dir_end) continue;
        if (!safe_relative(trv.path) ||
            snprintf(dest, sizeof dest, "%s/%s", root, trv.path) >= (int)sizeof dest) {
            fail_line("refusing the entry %s of the image", trv.path);
            rc = -1;
            break;
        }
        sqfs_inode inode;
        if (sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
            rc = -1;
            break;
        }
        const mode_t mode = inode.base.mode;
        if (S_ISDIR(mode)) {
            if (mkdir(dest, 0700) != 0 && errno != EEXIST) rc = -1;
            // Owner keeps write access so the folder can be removed again.
            else if (chmod(dest, (mode & 07777) | S_IRWXU) != 0) rc = -1;
        } else if (S_ISREG(mode)) {
            rc = extract_file(&fs, &inode, dest, mode);
        } else if (S_ISLNK(mode)) {
            char target[PATH_MAX];
            size_t size = sizeof target;
            if (sqfs_readlink(&fs, &inode, target, &size) != SQFS_OK || symlink(target, dest) != 0) rc = -1;
        }
        // Devices, fifos and sockets have no place in an AppDir; they are skipped.
        if (rc != 0) fail_line("cannot write %s: %s", dest, strerror(errno ? errno : EIO));
    }
    if (rc == 0 && g_pending_signal) rc = -1;
    if (rc == 0 && err != SQFS_OK) {
        fail_line("the image inside %s is damaged", image);
        rc = -1;
    }
    sqfs_traverse_close(&trv);
    sqfs_destroy(&fs);
    return rc;
}

static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
    (void)st, (void)flag, (void)ftw;
    return remove(path);
}

static void remove_tree(const char* root) { nftw(root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

static const char* temp_base(void) {
    const char* t = getenv("TMPDIR");
    return t && t[0] == '/' ? t : "/tmp";
}

static bool can_run_programs_in(const char* dir) {
    struct statvfs st;
    return statvfs(dir, &st) == 0 && !(st.f_flag & ST_NOEXEC) && access(dir, W_OK | X_OK) == 0;
}

// Where an unpacked image can run: the temporary folder, else (a temporary folder mounted
// noexec) $XDG_RUNTIME_DIR, else the user's cache folder. NULL after one line saying why.
static const char* unpack_base(void) {
    static char cache[PATH_MAX];
    const char* tmp = temp_base();
    if (can_run_programs_in(tmp)) return tmp;
    const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && runtime_dir[0] == '/' && can_run_programs_in(runtime_dir)) return runtime_dir;
    const char* xdg_cache = getenv("XDG_CACHE_HOME");
    const char* home = getenv("HOME");
    int n = -1;
    if (xdg_cache && xdg_cache[0] == '/')
        n = snprintf(cache, sizeof cache, "%s", xdg_cache);
    else if (home && home[0] == '/')
        n = snprintf(cache, sizeof cache, "%s/.cache", home);
    if (n > 0 && n < (int)sizeof cache) {
        if (mkdir(cache, 0700) != 0 && errno != EEXIST) cache[0] = '\0';
        if (cache[0] && can_run_programs_in(cache)) return cache;
    }
    fail_line("cannot unpack the image: %s does not allow running programs (mounted noexec?), and neither "
              "does $XDG_RUNTIME_DIR or the cache folder; set TMPDIR to a folder that does",
              tmp);
    return NULL;
}

// Runs AppRun in `appdir` with the given arguments and waits; gives its exit status.
static int run_apprun(const char* appdir, const char* image, const char* argv0, int argc, char** argv) {
    char apprun[PATH_MAX];
    if (snprintf(apprun, sizeof apprun, "%s/AppRun", appdir) >= (int)sizeof apprun) return 127;
    setenv("APPIMAGE", image, 1);
    setenv("APPDIR", appdir, 1);
    setenv("ARGV0", argv0, 1);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) setenv("OWD", cwd, 1);

    char** args = calloc((size_t)argc + 2, sizeof *args);
    if (!args) return 127;
    args[0] = apprun;
    for (int i = 0; i < argc; ++i) args[i + 1] = argv[i];

    forward_signals(false);
    if (g_pending_signal) {
        free(args);
        return 128 + g_pending_signal;
    }
    pid_t pid = fork();
    if (pid < 0) {
        fail_line("cannot start AppRun: %s", strerror(errno));
        free(args);
        return 127;
    }
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execv(apprun, args);
        fail_line("cannot start %s: %s", apprun, strerror(errno));
        _exit(127);
    }
    g_child = pid;
    if (g_pending_signal) kill(pid, g_pending_signal);
    free(args);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_child = 0;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

static char* make_temp_dir(const char* base, const char* prefix) {
    char* dir = NULL;
    if (asprintf(&dir, "%s/%sXXXXXX", base, prefix) < 0) return NULL;
    if (!mkdtemp(dir)) {
        fail_line("cannot create a folder in %s: %s", base, strerror(errno));
        free(dir);
        return NULL;
    }
    return dir;
}

static int extract_and_run(const char* image, off_t offset, const char* argv0, int argc, char** argv) {
    const char* base = unpack_base();
    if (!base) return 127;
    char* dir = make_temp_dir(base, "velmoria-run-");
    if (!dir) return 127;
    int status = 127;
    // A signal while unpacking stops it, and the folder is still removed.
    forward_signals(true);
    if (extract_image(image, offset, dir) == 0)
        status = run_apprun(dir, image, argv0, argc, argv);
    else if (g_pending_signal)
        status = 128 + g_pending_signal;
    remove_tree(dir);
    free(dir);
    return status;
}

// ---- FUSE ----

static struct fuse_session* g_session = NULL;

static void stop_serving(int sig) {
    (void)sig;
    if (g_session) fuse_session_exit(g_session);
}

static void quiet_fuse_log(enum fuse_log_level level, const char* fmt, va_list ap) {
    (void)level, (void)fmt, (void)ap;
}

// fusermount3 where libfuse looks for it: /usr/bin, then $PATH. Empty when missing.
static bool find_fusermount(char* out, size_t size) {
    const char* fixed = "/usr/bin/fusermount3";
    struct stat st;
    if (stat(fixed, &st) == 0 && S_ISREG(st.st_mode) && access(fixed, X_OK) == 0) {
        snprintf(out, size, "%s", fixed);
        return true;
    }
    const char* path = getenv("PATH");
    for (const char* p = path ? path : ""; *p;) {
        const char* end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len > 0 && (size_t)snprintf(out, size, "%.*s/fusermount3", (int)len, p) < size && stat(out, &st) == 0 &&
            S_ISREG(st.st_mode) && access(out, X_OK) == 0)
            return true;
        p += len;
        if (*p == ':') ++p;
    }
    out[0] = '\0';
    return false;
}

// Whether `dir` is still a mount point: its device differs from its parent's, or a dead
// FUSE mount answers "not connected".
static bool still_mounted(const char* dir) {
    char parent[PATH_MAX];
    if (snprintf(parent, sizeof parent, "%s/..", dir) >= (int)sizeof parent) return false;
    struct stat here, up;
    if (stat(dir, &here) != 0) return errno == ENOTCONN;
    return stat(parent, &up) == 0 && here.st_dev != up.st_dev;
}

// The lazy unmount: detached now, gone once nothing uses it.
static void unmount_lazily(const char* dir) {
    if (geteuid() == 0) {
        umount2(dir, MNT_DETACH);
        return;
    }
    char fusermount[PATH_MAX];
    if (!find_fusermount(fusermount, sizeof fusermount)) return;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, STDERR_FILENO);
        execl(fusermount, "fusermount3", "-u", "-z", "--", dir, (char*)NULL);
        _exit(127);
    }
    if (pid > 0)
        while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
        }
}

// Child process: mounts the image at `mountpoint`, reports one byte on `ready` ('1' mounted,
// '0' not), then serves until SIGUSR1 (or the parent's death) and unmounts.
static int serve_image(const char* image, off_t offset, const char* mountpoint, int ready) {
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    fuse_set_log_func(quiet_fuse_log);

    sqfs_ll* ll = sqfs_ll_open(image, (size_t)offset);
    if (!ll) {
        (void)!write(ready, "0", 1);
        return 1;
    }
    struct fuse_lowlevel_ops ops;
    memset(&ops, 0, sizeof ops);
    ops.getattr = sqfs_ll_op_getattr;
    ops.opendir = sqfs_ll_op_opendir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.lookup = sqfs_ll_op_lookup;
    ops.open = sqfs_ll_op_open;
    ops.create = sqfs_ll_op_create;
    ops.release = sqfs_ll_op_release;
    ops.read = sqfs_ll_op_read;
    ops.readlink = sqfs_ll_op_readlink;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.forget = sqfs_ll_op_forget;
    ops.statfs = stfs_ll_op_statfs;

    char* fuse_argv[] = {(char*)TAG, (char*)"-o", (char*)"ro,nodev,nosuid,subtype=velmoria", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
    sqfs_ll_chan ch;
    // libfuse and fusermount3 write their own lines on failure; the parent's one line
    // says what to do instead.
    int saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDERR_FILENO);
    const sqfs_err mounted = sqfs_ll_mount(&ch, mountpoint, &args, &ops, sizeof ops, ll);
    if (saved_stderr >= 0) dup2(saved_stderr, STDERR_FILENO);
    if (mounted != SQFS_OK) {
        (void)!write(ready, "0", 1);
        return 1;
    }
    g_session = ch.session;
    struct sigaction sa = {0};
    sa.sa_handler = stop_serving;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, NULL);
    (void)!write(ready, "1", 1);
    close(ready);
    fuse_session_loop(ch.session);
    sqfs_ll_unmount(&ch, mountpoint);
    // libfuse gives up quietly (a busy mount, no /etc/mtab): once more, lazily, then say so.
    if (still_mounted(mountpoint)) unmount_lazily(mountpoint);
    if (still_mounted(mountpoint)) {
        fail_line("cannot unmount %s; it goes away when no program uses it, or with fusermount3 -uz", mountpoint);
        return 1;
    }
    return 0;
}

// The one line for an image that cannot be mounted.
static void cannot_mount(void) {
    char fusermount[PATH_MAX];
    if (geteuid() != 0 && access("/dev/fuse", R_OK | W_OK) == 0 && !find_fusermount(fusermount, sizeof fusermount))
        fail_line("cannot mount the image: fusermount3 is missing (install the package fuse3), or run it with "
                  "--appimage-extract-and-run (or APPIMAGE_EXTRACT_AND_RUN=1)");
    else
        fail_line("cannot mount the image with FUSE; run it with --appimage-extract-and-run "
                  "(or APPIMAGE_EXTRACT_AND_RUN=1) instead");
}

// Mounts the image in a new folder served by a child process; the folder, or NULL after
// one line. `server` is the child to stop with SIGUSR1.
static char* mount_image(const char* image, off_t offset, pid_t* server) {
    char* dir = make_temp_dir(temp_base(), ".mount_velmoria-");
    if (!dir) return NULL;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        rmdir(dir);
        free(dir);
        return NULL;
    }
    *server = fork();
    if (*server == 0) {
        close(pipefd[0]);
        _exit(serve_image(image, offset, dir, pipefd[1]));
    }
    close(pipefd[1]);
    char answer = '0';
    ssize_t n;
    do n = read(pipefd[0], &answer, 1);
    while (n < 0 && errno == EINTR);
    close(pipefd[0]);
    if (*server < 0 || n != 1 || answer != '1') {
        if (*server > 0) waitpid(*server, NULL, 0);
        rmdir(dir);
        free(dir);
        cannot_mount();
        return NULL;
    }
    return dir;
}

static void unmount_image(char* dir, pid_t server) {
    kill(server, SIGUSR1);
    while (waitpid(server, NULL, 0) < 0 && errno == EINTR) {
    }
    rmdir(dir);
    free(dir);
}

static int mount_and_run(const char* image, off_t offset, const char* argv0, int argc, char** argv) {
    // A signal while mounting ends the run once mounted, and the mount folder is still removed.
    forward_signals(true);
    pid_t server = -1;
    char* dir = mount_image(image, offset, &server);
    if (!dir) return 127;
    int status = run_apprun(dir, image, argv0, argc, argv);
    unmount_image(dir, server);
    return status;
}

static volatile sig_atomic_t g_stop = 0;
static void stop_waiting(int sig) { g_stop = sig; }

// --appimage-mount: mounts, prints the mount point, and serves until interrupted.
static int mount_and_wait(const char* image, off_t offset) {
    struct sigaction sa = {0};
    sa.sa_handler = stop_waiting;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &old);
    pid_t server = -1;
    char* dir = mount_image(image, offset, &server);
    if (!dir) return 127;
    printf("%s\n", dir);
    fflush(stdout);
    while (!g_stop) sigsuspend(&old);
    unmount_image(dir, server);
    return 0;
}

static int extract_here(const char* image, off_t offset) {
    // Never into an earlier extraction: its files would be mixed with this image's.
    const char* root = "squashfs-root";
    if (mkdir(root, 0755) != 0) {
        fail_line(errno == EEXIST ? "%s already exists; remove it first" : "cannot create %s: %s", root,
                  strerror(errno));
        return 1;
    }
    if (extract_image(image, offset, root) != 0) return 1;
    printf("%s\n", root);
    return 0;
}

// --appimage-version: the X-AppImage-Version line of the image's desktop entry.
static int print_version(const char* image, off_t offset) {
    sqfs fs;
    if (sqfs_open_image(&fs, image, (size_t)offset) != SQFS_OK) {
        fail_line("cannot read the image inside %s", image);
        return 1;
    }
    sqfs_inode inode;
    bool found = false;
    static char text[1 << 16];
    sqfs_off_t size = 0;
    if (sqfs_inode_get(&fs, &inode, sqfs_inode_root(&fs)) == SQFS_OK &&
        sqfs_lookup_path(&fs, &inode, "velmoria.desktop", &found) == SQFS_OK && found && S_ISREG(inode.base.mode)) {
        size = (sqfs_off_t)inode.xtra.reg.file_size;
        if (size >= (sqfs_off_t)sizeof text) size = (sqfs_off_t)sizeof text - 1;
        if (sqfs_read_range(&fs, &inode, 0, &size, text) != SQFS_OK) size = 0;
    }
    sqfs_destroy(&fs);
    text[size] = '\0';
    const char* key = "\nX-AppImage-Version=";
    const char* at = strstr(text, key);
    if (!at) {
        fail_line("the image inside %s names no version", image);
        return 1;
    }
    at += strlen(key);
    printf("Velmoria %.*s\n", (int)strcspn(at, "\r\n"), at);
    return 0;
}

static void usage(void) {
    fputs("AppImage options:\n"
          "  --appimage-extract              unpack the image into squashfs-root/\n"
          "  --appimage-extract-and-run ...  unpack to a temporary folder, run, remove it\n"
          "  --appimage-mount                mount the image, print where, wait until interrupted\n"
          "  --appimage-offset               print where the image starts in this file\n"
          "  --appimage-version              print the version of the program inside\n"
          "  --appimage-help                 this text\n"
          "APPIMAGE_EXTRACT_AND_RUN=1 works like --appimage-extract-and-run.\n",
          stdout);
}

int main(int argc, char** argv) {
    char image[PATH_MAX];
    if (!realpath("/proc/self/exe", image)) {
        fail_line("cannot find its own file: %s", strerror(errno));
        return 127;
    }
    off_t offset = 0;
    if (!image_offset(image, &offset)) {
        fail_line("%s is not a readable ELF file", image);
        return 127;
    }
    const char* argv0 = argc > 0 ? argv[0] : image;
    int rest = argc > 1 ? argc - 1 : 0;
    char** args = argv + 1;

    if (rest > 0 && strncmp(args[0], "--appimage-", 11) == 0) {
        const char* opt = args[0];
        if (strcmp(opt, "--appimage-offset") == 0) {
            printf("%lld\n", (long long)offset);
            return 0;
        }
        if (strcmp(opt, "--appimage-extract") == 0) return extract_here(image, offset);
        if (strcmp(opt, "--appimage-version") == 0) return print_version(image, offset);
        if (strcmp(opt, "--appimage-mount") == 0) return mount_and_wait(image, offset);
        if (strcmp(opt, "--appimage-extract-and-run") == 0)
            return extract_and_run(image, offset, argv0, rest - 1, args + 1);
        if (strcmp(opt, "--appimage-help") == 0) {
            usage();
            return 0;
        }
        fail_line("unknown option %s (see --appimage-help)", opt);
        return 2;
    }
    const char* env = getenv("APPIMAGE_EXTRACT_AND_RUN");
    if (env && strcmp(env, "1") == 0) return extract_and_run(image, offset, argv0, rest, args);
    return mount_and_run(image, offset, argv0, rest, args);
}
