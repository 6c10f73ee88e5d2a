# Writes the source tree of one benchmark image and its manifest, from a
# fixed seed only: the same arguments give the same bytes with any POSIX awk
# (mawk, gawk, busybox), since the random numbers come from our own generator
# and never from awk's rand().
#
# Variables (awk -v): seed, root (host directory to fill), l1, l2, l3
# (directories per level: l1 in the root, l2 in each of those, l3 in each of
# those), files, max_size, cluster (bytes), clusters (data clusters of the
# volume), fill (fraction of the clusters to use), late (fraction of the
# files written after a delete, so that they fragment), root_cap (at most
# this many files in the root, whose entries a FAT12 or FAT16 volume fixes;
# the others drawn for it go into a directory instead; no limit when unset).
#
# Manifest on standard output, in the order the image is to be built:
#   D path                      make a directory
#   F path size mtime attr      a file of phase 1 (attr: r, h, s, n = no
#                               archive bit, - = plain)
#   X path size mtime -         a scratch file, deleted after phase 1
#   L path size mtime attr      a file of phase 2, written after the delete
# Paths use "/" and are relative to root.

# Park-Miller minimal standard generator: every product stays below 2^46,
# exact in a double.
function next_random() {
    state = (state * 16807) % 2147483647
    return state
}
function uniform() {
    return next_random() / 2147483647
}
function pick(n) {
    return int(uniform() * n) % n
}

function size_of(w, scale, s) {
    s = int(w * scale)
    return s > max_size ? max_size : s
}
function clusters_of(size) {
    return int((size + cluster - 1) / cluster)
}
function total_clusters(scale, i, sum) {
    sum = 0
    for (i = 1; i <= files; ++i) {
        sum += clusters_of(size_of(weight[i], scale))
    }
    return sum
}

BEGIN {
    state = seed % 2147483646 + 1
    for (i = 0; i < 10; ++i) {
        next_random()
    }

    # Directories, outermost first.
    ndirs = 0
    for (a = 1; a <= l1; ++a) {
        da = sprintf("DIR%02d", a)
        dir[++ndirs] = da
        for (b = 1; b <= l2; ++b) {
            db = da "/" sprintf("SUB%02d", b)
            dir[++ndirs] = db
            for (c = 1; c <= l3; ++c) {
                dir[++ndirs] = db "/" sprintf("LEAF%02d.D", c)
            }
        }
    }

    # A pool of text to cut files from: lines of printable bytes.
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,;:-+=*#"
    alen = length(alphabet)
    pool_lines = 0
    for (p = 0; p < 4096; ++p) {
        line = ""
        for (k = 0; k < 63; ++k) {
            line = line substr(alphabet, pick(alen) + 1, 1)
        }
        chunk[++pool_lines] = line "\n"
    }
    # Joined in blocks of 64 lines: one long chain of appends copies the
    # growing text each time.
    pool = ""
    for (p = 1; p <= pool_lines; p += 64) {
        block = ""
        for (k = p; k < p + 64 && k <= pool_lines; ++k) {
            block = block chunk[k]
        }
        pool = pool block
    }
    pool_size = length(pool)

    # File sizes: mostly small, a few large, some empty, and one at the
    # maximum; then scaled until the volume is as full as asked. Each
    # directory costs at least one cluster.
    for (i = 1; i <= files; ++i) {
        u = uniform()
        weight[i] = (pick(20) == 0) ? 0 : u * u * u
    }
    weight[1] = 1e9
    dir_clusters = ndirs * (1 + int(files / ndirs / (cluster / 32)))
    target = int(clusters * fill) - dir_clusters
    lo = 0
    hi = max_size * 1e3
    for (step = 0; step < 60; ++step) {
        mid = (lo + hi) / 2
        if (total_clusters(mid) > target) {
            hi = mid
        } else {
            lo = mid
        }
    }
    exts[0] = ".TXT"; exts[1] = ".DAT"; exts[2] = ".BIN"; exts[3] = ".BAS"
    exts[4] = ".DOC"; exts[5] = ".EXE"; exts[6] = ""; exts[7] = ".C"
    base_time = 631152000 # 1990-01-01 00:00:00 UTC
    if (root_cap == "") {
        root_cap = files + 1
    }
    for (d = 0; d <= ndirs; ++d) {
        in_dir[d] = 0
        members[d] = ""
    }
    in_root = 0
    for (i = 1; i <= files; ++i) {
        size[i] = size_of(weight[i], lo)
        # A fifth of the files in the root, the rest spread over the tree.
        d = (ndirs == 0 || (pick(5) == 0 && in_root < root_cap)) ? 0 : pick(ndirs) + 1
        in_root += d == 0
        where[i] = d
        members[d] = members[d] " " i
        name[i] = sprintf("F%04d", i) exts[pick(8)]
        # Between 08:00 and 20:00 of a day in the 1990s: no clock change
        # falls there in any time zone, so every tool reads the DOS time
        # back to the same moment wherever the benchmark runs.
        mtime[i] = base_time + 86400 * pick(3650) + 28800 + 2 * pick(21600)
        r = pick(100)
        attr[i] = r < 5 ? "r" : r < 8 ? "h" : r < 10 ? "s" : r < 20 ? "n" : "-"
        phase[i] = uniform() < late ? "L" : "F"
    }

    # In batches: one argument of sh -c holds at most 128 KiB.
    mkdirs = ""
    for (d = 1; d <= ndirs; ++d) {
        print "D " dir[d]
        mkdirs = mkdirs " \"" root "/" dir[d] "\""
        if ((length(mkdirs) > 60000 || d == ndirs) && system("mkdir -p" mkdirs) != 0) {
            exit 1
        }
        if (length(mkdirs) > 60000) {
            mkdirs = ""
        }
    }
    scratch = 0
    # Directory by directory, each one's files in the order they were drawn.
    for (d = 0; d <= ndirs; ++d) {
        n = split(members[d], list, " ")
        for (m = 1; m <= n; ++m) {
            i = list[m] + 0
            path = (d == 0 ? "" : dir[d] "/") name[i]
            write_file(root "/" path, size[i])
            print phase[i] " " path " " size[i] " " mtime[i] " " attr[i]
            # Each late file has a scratch twin of its size in phase 1: its
            # clusters come free for the late files, in between others.
            if (phase[i] == "L") {
                spath = (d == 0 ? "" : dir[d] "/") sprintf("TMP%04d.TMP", ++scratch)
                write_file(root "/" spath, size[i])
                print "X " spath " " size[i] " " base_time " -"
            }
        }
    }
}

function write_file(path, n, at, take) {
    printf "" > path
    while (n > 0) {
        at = pick(pool_size) + 1
        take = pool_size - at + 1
        if (take > n) {
            take = n
        }
        printf "%s", substr(pool, at, take) > path
        n -= take
    }
    close(path)
}
