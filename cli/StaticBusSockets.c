/* The `parlo` executable carries its own copy of libdbus, so a key binding's process loads no
   system library beyond the C and C++ runtimes (libdbus's shared build brings libsystemd and five
   more with it). That copy names the two socket-activation calls below, which only a bus server
   makes: a client never reaches them, and here they say that no socket was handed over. */
int sd_listen_fds(int unset_environment) {
    (void)unset_environment;
    return 0;
}

int sd_is_socket(int fd, int family, int type, int listening) {
    (void)fd;
    (void)family;
    (void)type;
    (void)listening;
    return 0;
}
