#include "mount/fuse_session.h"

#include <cstring>
#include <vector>

namespace quillock::mount {
namespace {

// What one request may read: large enough that a sequential read costs few
// round trips through the kernel.
constexpr unsigned kMostReadAhead = 1u << 20;

}  // namespace

std::string MountOptions(const std::string& fsName) {
  std::string name;
  // The option list is split at commas; a comma in the name would start a new option.
  for (char c : fsName) name += c == ',' ? '_' : c;
  return "ro,default_permissions,subtype=quillock,fsname=" + name;
}

void TuneConnection(fuse_conn_info* connection, fuse_config* config) {
  connection->max_readahead = kMostReadAhead;
  // The source may change under the view: no answer about a name or its
  // size outlives the request, so a changed file is seen at once.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  // Kept between opens only while the file is unchanged (its times and size).
  config->kernel_cache = 0;
  config->auto_cache = 1;
}

SessionEnd RunSession(const fuse_operations& operations, void* data, const std::string& mountPoint,
                      const std::string& options, bool foreground) {
  SessionEnd end;
  std::vector<std::string> words = {"quillock", "-o", options};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  // libfuse may have copied the words while it took its options from them.
  struct FreeArgs {
    fuse_args* args;
    ~FreeArgs() { fuse_opt_free_args(args); }
  } freeArgs{&args};
  fuse* server = fuse_new(&args, &operations, sizeof operations, data);
  if (server == nullptr) {
    end.error = "the file system could not be set up";
    return end;
  }
  // The handlers come before the mount: a break that arrives while it is
  // made ends the loop at once, and the view is unmounted again.
  fuse_session* session = fuse_get_session(server);
  if (fuse_set_signal_handlers(session) != 0) {
    fuse_destroy(server);
    end.error = "could not take the break signals";
    return end;
  }
  if (fuse_mount(server, mountPoint.c_str()) != 0) {
    fuse_remove_signal_handlers(session);
    fuse_destroy(server);
    end.error = "could not be mounted there";
    return end;
  }
  end.mounted = true;
  // The parent returns only once the mount is up, as FUSE programs do.
  if (fuse_daemonize(foreground ? 1 : 0) != 0) {
    fuse_remove_signal_handlers(session);
    fuse_unmount(server);
    fuse_destroy(server);
    end.mounted = false;
    end.error = "could not go to the background";
    return end;
  }
  fuse_loop_config loop{};
  loop.clone_fd = 0;
  loop.max_idle_threads = 16;
  const int result = fuse_loop_mt(server, &loop);
  // A break signal comes back as its number; an unmount as 0.
  if (result > 0) end.signal = result;
  fuse_remove_signal_handlers(session);
  fuse_unmount(server);
  fuse_destroy(server);
  return end;
}

}  // namespace quillock::mount
