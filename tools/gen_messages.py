#!/usr/bin/env python3
"""Writes src/guarded/messages.h: every console text of voxen, in Japanese as
Shift-JIS bytes and in English.

The texts are kept here in readable form and emitted as octal escapes, because a
Shift-JIS second byte 0x5C (as in the katakana so) would end a string literal
early if the text were stored as Shift-JIS source. Run it after changing a text:
    python3 tools/gen_messages.py > src/guarded/messages.h
    python3 tools/gen_messages.py host > src/platform/host_messages.h
The second header holds the texts that a host layer prints itself.

Each entry is (NAME, Japanese text, note, English text); every one needs both
texts. The English text is ASCII, so that it is the same bytes in code page 932
and in UTF-8. NAME is a pointer to the text of the run's language: the Japanese
one until choose_messages (choose_host_messages) picks the language at the
start of a run, so that a call site writes con_text(MSG_X) in either language.
"""

import sys

TITLE = "voxen"
# The version --version prints: the project version of CMakeLists.txt.
VERSION = "1.00"

MESSAGES = [
    ("MSG_BANNER", f"--// {TITLE} Ver.1.00 //--\n", "banner, the first line of every run",
     f"--// {TITLE} Ver.1.00 //--\n"),
    ("MSG_USAGE",
     " " * 15 + "《  " + TITLE + "　》\n"
     "[ ファイル確認 ]\n"
     "　・　ファイル化したディスク[disk.dsk]の中に何が入っているのかを確認す\n"
     "　　る場合。\n"
     "　　VOXEN l disk.dsk\n"
     "　・　ディレクトリ情報まで見たい場合。\n"
     "　　VOXEN l file.dsk /x\n"
     "[ ファイル抜き出し ]\n"
     "　・　ファイル化したディスク[disk.dsk]から、ファイル[file.exe]を抜き出\n"
     "　　したい場合。\n"
     "　　VOXEN e file.dsk file.exe\n"
     "　・　ファイル化したディスク[disk.dsk]から、すべてのファイルを指定した\n"
     "　　出力先に取り出したい場合。\n"
     "　　VOXEN e file.dsk i:*.*\n", "the usage lines",
     " " * 15 + "<<  " + TITLE + "  >>\n"
     "[ Listing ]\n"
     "  - To see what a disk image file [disk.dsk] holds:\n"
     "    VOXEN l disk.dsk\n"
     "  - To see the directory details too:\n"
     "    VOXEN l file.dsk /x\n"
     "[ Extracting ]\n"
     "  - To extract a file [file.exe] from a disk image file [disk.dsk]:\n"
     "    VOXEN e file.dsk file.exe\n"
     "  - To extract every file of a disk image file [disk.dsk] to a\n"
     "    destination:\n"
     "    VOXEN e file.dsk i:*.*\n"
     "The manual: man voxen\n"),
    # Geometry labels: each padded with blanks to 32 bytes of Shift-JIS text.
    ("MSG_GEO_BYTES_PER_SECTOR", "1 ｾｸﾀ当たりのﾊﾞｲﾄ数", "geometry label",
     "Bytes per sector"),
    ("MSG_GEO_SECTORS_PER_CLUSTER", "1 ｱﾛｹｰｼｮﾝ･ﾕﾆｯﾄ当たりのｾｸﾀ数", "geometry label",
     "Sectors per allocation unit"),
    ("MSG_GEO_RESERVED", "予約ｾｸﾀ", "geometry label",
     "Reserved sectors"),
    ("MSG_GEO_FAT_COUNT", "FATの数", "geometry label",
     "Number of FATs"),
    ("MSG_GEO_ROOT_ENTRIES", "ﾙｰﾄ･ﾃﾞｨﾚｸﾄﾘのｴﾝﾄﾘ数", "geometry label",
     "Root directory entries"),
    ("MSG_GEO_TOTAL_SECTORS", "論理ｾｸﾀ長", "geometry label",
     "Total logical sectors"),
    ("MSG_GEO_MEDIA", "ﾒﾃﾞｨｱ･ﾃﾞｨｽｸﾘﾌﾟﾀ･ﾊﾞｲﾄ", "geometry label",
     "Media descriptor byte"),
    ("MSG_GEO_SECTORS_PER_FAT", "1 FAT 当たりのｾｸﾀ数", "geometry label",
     "Sectors per FAT"),
    ("MSG_GEO_DATA_START", "ﾃﾞｰﾀ領域先頭論理ｾｸﾀ番号", "geometry label",
     "First logical sector of data"),
    ("MSG_OUTPUT_DIR_MISSING", "出力パスが見つかりません", "followed by [path] and a newline",
     "Output path not found "),
    ("MSG_CREATE_PROMPT", "作成しますか？", "the create prompt, no newline",
     "Create it? "),
    ("MSG_ERR_OPEN", "ERROR:ファイルをオープンできません。", "followed by [ path ]",
     "ERROR:Cannot open the file. "),
    ("MSG_ERR_MEMORY", "ERROR:メモリが足りません。\n", "exit code 3",
     "ERROR:Not enough memory.\n"),
    ("MSG_ERR_READ", "ERROR:読み込みエラー。", "followed by size = %d  n = %d",
     "ERROR:Read error. "),
    ("MSG_ERR_WRITE", "ERROR:書き込みエラー。\n", "exit code 5",
     "ERROR:Write error.\n"),
    ("MSG_ERR_SEEK", "ERROR:シーク・エラー。\n", "exit code 6",
     "ERROR:Seek error.\n"),
    ("MSG_ERR_MKDIR", "ERROR:作成できません。\n", "exit code 8",
     "ERROR:Cannot create it.\n"),
    ("MSG_ERR_SETTIME", "ERROR:タイムスタンプ変更エラー\n", "exit code 9",
     "ERROR:Cannot change the time stamp.\n"),
    # Texts of our own, for cases the original program did not guard against.
    ("MSG_ERR_SECTOR_SIZE", "ERROR:セクタ長が小さすぎます。", "followed by size = %d",
     "ERROR:The sector size is too small. "),
    ("MSG_ERR_IMAGE_PATH_LONG", "ERROR:ディスク・イメージのパスが長すぎます。\n", "before the usage text",
     "ERROR:The disk image's path is too long.\n"),
    ("MSG_ERR_DEST_LONG", "ERROR:出力先のパスが長すぎます。\n", "before the usage text",
     "ERROR:The destination's path is too long.\n"),
    ("MSG_ERR_OUTPUT_PATH_LONG", "ERROR:出力パスが長すぎます。", "followed by [ path ], exit code 2",
     "ERROR:The output path is too long. "),
    ("MSG_WARN_DIR_BROKEN", "WARNING:ディレクトリのクラスタ・チェーンが壊れています。", "followed by [ dir ] cluster",
     "WARNING:A directory's cluster chain is broken. "),
    ("MSG_WARN_DIR_LOOP", "WARNING:ディレクトリのクラスタが重複しています。", "followed by [ dir ] cluster",
     "WARNING:A directory's clusters repeat. "),
    ("MSG_ERR_ARGUMENT_CHARSET", "ERROR:引数の文字を変換できません。", "followed by [ argument ]",
     "ERROR:An argument's characters cannot be converted. "),
    # Damage met by an extraction or seen by a listing: one line per item,
    # and the run goes on.
    ("MSG_WARN_FILE_BROKEN", "WARNING:ファイルのクラスタ・チェーンが壊れています。",
     "followed by [ file ] size = copied / size  cluster",
     "WARNING:A file's cluster chain is broken. "),
    ("MSG_WARN_FILE_LOOP", "WARNING:ファイルのクラスタが重複しています。",
     "followed by [ file ] size = copied / size  cluster",
     "WARNING:A file's clusters repeat. "),
    ("MSG_WARN_FILE_UNREADABLE", "WARNING:ファイルを読み込めません。",
     "followed by [ file ] size = copied / size  cluster",
     "WARNING:A file cannot be read. "),
    ("MSG_WARN_DIR_UNREADABLE", "WARNING:ディレクトリを読み込めません。", "followed by [ dir ] cluster",
     "WARNING:A directory cannot be read. "),
    ("MSG_WARN_IMAGE_ITSELF", "WARNING:ディスク・イメージ自身には書き込みません。",
     "followed by [ output path ]",
     "WARNING:Not writing over the disk image itself. "),
    ("MSG_ERR_INCOMPLETE", "ERROR:完全には取り出せませんでした。",
     "followed by files = N  directories = M, exit code 4",
     "ERROR:Not everything could be extracted. "),
    ("MSG_NO_MATCH", "パターンに一致するファイルがありません。", "followed by [ pattern ]",
     "No file matches the pattern. "),
    ("MSG_NO_MATCH_DIR_HINT", " ディレクトリへ取り出すときは末尾に / を付けてください。",
     "after [ pattern ], followed by [ pattern/ ]",
     " To extract into a directory, end the destination with /. "),
    ("MSG_LONG_NAMES_HINT", "長いファイル名があります。/n を付けると表示します。\n",
     "after a listing on a terminal that met long-name slots",
     "There are long file names; /n shows them.\n"),

    # Containers around the disk.
    ("MSG_GEO_CONTAINER", "ｺﾝﾃﾅ形式", "geometry label, followed by format, disk N/M and the name",
     "Container format"),
    ("MSG_NOTE_DISKS", "NOTE:このファイルにはディスクが複数入っています。", "followed by count = N  [ FILE#N ]",
     "NOTE:This file holds more than one disk. "),
    ("MSG_ERR_CONTAINER", "ERROR:ディスク・イメージの形式を読めません。", "followed by [ format ] and one reason",
     "ERROR:The disk image's format cannot be read. "),
    ("MSG_CONTAINER_HEADER_PAST_FILE", "ヘッダがファイルの終わりを越えています。\n", "reason",
     "The header runs past the end of the file.\n"),
    ("MSG_CONTAINER_BAD_HEADER", "ヘッダの値がこの形式の範囲外です。\n", "reason",
     "A value in the header is outside this format's range.\n"),
    ("MSG_CONTAINER_NO_SECTORS", "読めるセクタが一つもありません。\n", "reason",
     "Not one sector can be read.\n"),
    ("MSG_CONTAINER_NO_SUCH_DISK", "指定のディスクはありません。", "reason, followed by disk = N  count = M",
     "There is no such disk. "),
    ("MSG_WARN_FILE_SECTOR_ERROR", "WARNING:ファイルにエラーの記録されたセクタがあります。",
     "followed by [ file ] size = copied / size  cluster",
     "WARNING:A file has sectors recorded as bad. "),
    ("MSG_WARN_DIR_SECTOR_ERROR", "WARNING:ディレクトリにエラーの記録されたセクタがあります。",
     "followed by [ dir ] cluster",
     "WARNING:A directory has sectors recorded as bad. "),

    # The command line: --help's option lines, --version, the long options'
    # refusals (each followed by the usage text).
    # Output names met twice: a file of this run replaced, a directory in
    # a file's way.
    ("MSG_WARN_REPLACES_EARLIER", "WARNING:先のエントリが書き込んだファイルを置き換えます。",
     "followed by [ \\DIR\\LATER ] [ \\DIR\\EARLIER ]",
     "WARNING:replacing the file an earlier entry wrote."),
    ("MSG_WARN_NAME_IS_DIRECTORY", "WARNING:同じ名前のディレクトリがあるので書き込みません。",
     "followed by [ output path ]", "WARNING:a directory has this name; the file is not written."),
    # --from and --stdout.
    ("MSG_ERR_FROM_NOT_FOUND", "ERROR:ディスクにそのディレクトリがありません。",
     "followed by [ DIR ], exit code 2", "ERROR:the disk holds no such directory."),
    ("MSG_ERR_STDOUT_NO_MATCH", "ERROR:パターンに一致するファイルがありません。",
     "--stdout; followed by [ pattern ], exit code 2", "ERROR:no file matches the pattern."),
    ("MSG_ERR_STDOUT_MANY", "ERROR:パターンに一致するファイルが複数あります。",
     "--stdout; followed by [ pattern ] count = N, exit code 1",
     "ERROR:more than one file matches the pattern."),
    ("MSG_ERR_STDOUT_STREAM", "ERROR:標準出力に書き込めません。\n", "--stdout, exit code 11",
     "ERROR:cannot write to standard output.\n"),
    ("MSG_ERR_STDOUT_TERMINAL", "ERROR:--stdout の出力先が端末です。\n",
     "before the usage text", "ERROR:--stdout will not write a file to a terminal.\n"),
    ("MSG_ERR_STDOUT_NEEDS_E", "ERROR:--stdout は e と使います。\n",
     "before the usage text", "ERROR:--stdout goes with e.\n"),
    ("MSG_ANSWER_END_OF_INPUT", "（入力の終わり：いいえ）", "after the create prompt at end of input",
     "(end of input: no)"),
    ("MSG_VERSION", f"{TITLE} {VERSION}\n", "--version's one line", f"{TITLE} {VERSION}\n"),
    ("MSG_HELP_LETTERS",
     "[ オプション ]\n"
     "  /e  ディスクの構成も表示します。\n"
     "  /x  一覧を出力先付きのパスで表示します。\n"
     "  /w  一覧を横に並べて表示します。\n"
     "  /n  長いファイル名を表示し、その名前で書き込みます。\n"
     "  /y  ディレクトリ作成の確認にすべて「はい」と答えます。\n"
     "  /z  ファイルの読めないセクタを 0 で埋めて、最後まで書き込みます。\n"
     "  /u  削除されたエントリも表示し、できるものは取り出します。\n",
     "--help: after the usage text, the option letters",
     "[ Options ]\n"
     "  /e  also show the disk's layout.\n"
     "  /x  list each entry as a path below the destination.\n"
     "  /w  list the names side by side.\n"
     "  /n  show long names, and write files under them.\n"
     "  /y  answer yes to every create-directory question.\n"
     "  /z  write a file's unreadable sectors as zeros, and go on to its end.\n"
     "  /u  list deleted entries too, and recover those that can be.\n"),
    ("MSG_OPTION_HELP", "  --help       この説明を表示します。\n", "--help: its own line",
     "  --help       show this text.\n"),
    ("MSG_OPTION_VERSION", "  --version    名前と版を表示します。\n", "--help: the line of --version",
     "  --version    show the name and version.\n"),
    ("MSG_OPTION_YES", "  --yes        /y と同じです。\n", "--help: the line of --yes",
     "  --yes        the same as /y.\n"),
    ("MSG_OPTION_FILL", "  --fill       /z と同じです。\n", "--help: the line of --fill",
     "  --fill       the same as /z.\n"),
    ("MSG_OPTION_DELETED", "  --deleted    /u と同じです。\n", "--help: the line of --deleted",
     "  --deleted    the same as /u.\n"),
    ("MSG_OPTION_FROM", "  --from=DIR   ディスクのディレクトリ DIR から始めます。\n",
     "--help: the line of --from", "  --from=DIR   start at the disk's directory DIR.\n"),
    ("MSG_OPTION_STDOUT",
     "  --stdout     e で一致した一つのファイルを標準出力に書きます。\n",
     "--help: the line of --stdout",
     "  --stdout     with e, write the one matching file to standard output.\n"),
    ("MSG_ERR_UNKNOWN_OPTION", "ERROR:そのオプションはありません。", "followed by [ --name ]",
     "ERROR:no such option."),
    ("MSG_ERR_OPTION_NEEDS_VALUE", "ERROR:オプションに値が必要です（--name=値）。",
     "followed by [ --name ]", "ERROR:the option needs a value (--name=value)."),
    ("MSG_ERR_OPTION_TAKES_NO_VALUE", "ERROR:このオプションは値を取りません。",
     "followed by [ --name=value ]", "ERROR:the option takes no value."),

    # Rescue: the FAT copies, chains checked against each other, directory
    # sectors, holes, deleted entries and disks without a BPB.
    ("MSG_WARN_FAT_SECTOR_LOST", "WARNING:FAT のセクタをどのコピーからも読めません。",
     "followed by sector = N or sectors = N-M", "WARNING:No FAT copy holds this sector. "),
    ("MSG_WARN_FAT_COPIES_DIFFER", "WARNING:FAT のコピーが一致しません。",
     "once in a listing, followed by copies = N", "WARNING:The FAT copies differ. "),
    ("MSG_WARN_CHAIN_COPY", "WARNING:FAT のコピーごとにチェーンが異なります。",
     "followed by [ path ] fat = N, the copy used",
     "WARNING:The FAT copies differ on this chain. "),
    ("MSG_WARN_DIR_SECTOR_UNREADABLE", "WARNING:ディレクトリのセクタを読み込めません。",
     "followed by [ dir ] sector = N or sectors = N-M",
     "WARNING:A directory sector cannot be read. "),
    ("MSG_WARN_FILE_NO_END", "WARNING:ファイルのチェーンが大きさの所で終わりません。",
     "followed by [ file ] size = copied / size  cluster = the last cluster's FAT value",
     "WARNING:The file's chain does not end where its size does. "),
    ("MSG_WARN_FILE_SHARED", "WARNING:ファイルのクラスタをほかのチェーンと共有しています。",
     "followed by [ file ] size = copied / size  cluster = the first shared",
     "WARNING:Another chain that fits its size shares this file's clusters. "),
    ("MSG_WARN_FILE_FILLED", "WARNING:ファイルの読めないセクタを 0 で埋めました。",
     "--fill; followed by [ file ] size = N / N  holes = FIRST-LAST, ... (bytes of the file)",
     "WARNING:A file's unreadable sectors were written as zeros. "),
    ("MSG_NOTE_LAYOUT_INFERRED",
     "NOTE:BPB がないため、構成を FAT のメディア・ディスクリプタとイメージの大きさから決めました。\n",
     "/e, after the geometry lines of a disk without a BPB",
     "NOTE:No BPB: the layout was taken from the FAT's media byte and the image's size.\n"),
    ("MSG_WARN_PAST_END_MARK", "WARNING:ディレクトリの終わりの印の後ろにエントリがあります。",
     "a listing, after the directory; followed by [ dir ] count = N",
     "WARNING:Entries follow the directory's end mark. "),
    ("MSG_WARN_DELETED_GUESS", "WARNING:削除されたファイルを取り出しました。内容は推測です。",
     "--deleted; followed by [ file ] name = the name written",
     "WARNING:A deleted file was recovered; its contents are a best guess. "),
    ("MSG_WARN_DELETED_LOST", "WARNING:削除されたファイルは取り出せません。",
     "--deleted; followed by [ file ] cluster = its start",
     "WARNING:A deleted file's clusters are in use; it cannot be recovered. "),
    ("MSG_WARN_LOST_CHAIN", "WARNING:どのエントリのものでもないチェーンを書き込みました。",
     "--deleted; followed by [ =LOSTnnnn ] cluster = X  clusters = N",
     "WARNING:A chain that no entry claims was written. "),
    ("MSG_WARN_NAME_ESCAPED", "WARNING:名前を書き換えて書き込みました。",
     "followed by [ path ] name = the name written",
     "WARNING:This name cannot be used as it stands; written under its escaped form. "),
    ("MSG_WARN_NAME_NOT_WRITTEN", "WARNING:この名前では書き込めません。",
     "followed by [ path ]", "WARNING:No file can be written under this name. "),


    # Disk images that hold no FAT volume, named for what they are (exit code
    # 10), and container revisions that are not read.
    ("MSG_CONTAINER_UNSUPPORTED", "この版の形式には対応していません。\n", "reason",
     "This revision of the format is not supported.\n"),
    ("MSG_CONTAINER_HFE_V3", "HFE 第 3 版 (HXCHFEV3) には対応していません。\n", "reason",
     "HFE revision 3 (HXCHFEV3) is not supported.\n"),
    ("MSG_CONTAINER_TD0_VOLUME", "複数ファイルに分かれた TD0 の 2 番目以降のファイルです。\n", "reason",
     "A later volume of a multi-volume TD0 set.\n"),
    ("MSG_NOT_FAT_N88", "ERROR:N88-BASIC のディスク (FAT8) です。FAT12 のボリュームではありません。\n",
     "exit code 10", "ERROR:An N88-BASIC disk (FAT8), not a FAT12 volume.\n"),
    ("MSG_NOT_FAT_ISO9660", "ERROR:ISO 9660 のイメージです。FAT のボリュームではありません。\n",
     "exit code 10", "ERROR:An ISO 9660 image, not a FAT volume.\n"),
    ("MSG_NOT_FAT_ZEROS", "ERROR:すべて 0 のイメージです。FAT のボリュームではありません。\n",
     "exit code 10", "ERROR:The image is all zeros, not a FAT volume.\n"),
    ("MSG_NOT_FAT_TEXT", "ERROR:テキスト・ファイルです。ディスク・イメージではありません。\n",
     "exit code 10", "ERROR:A text file, not a disk image.\n"),
    ("MSG_NOT_FAT_AMIGA", "ERROR:Amiga のディスクです。FAT のボリュームではありません。\n",
     "exit code 10", "ERROR:An Amiga disk, not a FAT volume.\n"),
    ("MSG_NOT_FAT_APPLE", "ERROR:Apple のディスク (ProDOS、HFS または MFS) です。FAT のボリュームではありません。\n",
     "exit code 10", "ERROR:An Apple disk (ProDOS, HFS or MFS), not a FAT volume.\n"),
    ("MSG_NOT_FAT_NO_BPB", "ERROR:FAT のブート・セクタがありません。FAT のボリュームではありません。\n",
     "exit code 10", "ERROR:No FAT boot sector: not a FAT volume.\n"),


    # Hard disks: their containers, partition tables, and the volume chosen.
    ("MSG_GEO_DISK", "ﾃﾞｨｽｸ形状", "geometry label, followed by C/H/S and the sector size",
     "Disk geometry"),
    ("MSG_GEO_PARTITION", "区画", "geometry label, followed by table, #N/M, type, size, name",
     "Partition"),
    ("MSG_NOTE_PARTITIONS", "NOTE:このディスクには区画が複数あります。",
     "followed by count = N, each #N type size \"name\", and [ FILE#N ]",
     "NOTE:This disk holds several partitions. "),
    ("MSG_WARN_HEADER_DATA_SIZE", "WARNING:ヘッダのデータ長がファイルの長さと合いません。ファイルの長さを使います。",
     "followed by [ format ] header = N  file = M",
     "WARNING:The header's data size disagrees with the file's length; the file's length is used. "),
    ("MSG_WARN_HEADER_GEOMETRY", "WARNING:ヘッダのジオメトリが区画表と合いません。区画表に合うものを使います。",
     "followed by [ format ] heads = H  sectors = S (those used)",
     "WARNING:The header's geometry disagrees with the partition table; one that fits the table is used. "),
    ("MSG_WARN_VHD_CHECKSUM", "WARNING:VHD フッタのチェックサムが合いません。",
     "followed by [ format ]", "WARNING:The VHD footer's checksum is wrong. "),
    ("MSG_WARN_PARTITION_CUT", "WARNING:区画がイメージの終わりを越えています。",
     "followed by #N  end = E  image = I (bytes)",
     "WARNING:The partition runs past the end of the image. "),
    ("MSG_ERR_PARTITION_NOT_FAT", "ERROR:この区画には FAT のボリュームがありません。",
     "followed by #N type (type = 0xNN), exit code 10",
     "ERROR:This partition holds no FAT volume. "),
    ("MSG_ERR_PARTITION_PAST_END", "ERROR:区画がイメージの終わりより後ろにあります。",
     "followed by #N  start = S  image = I (bytes), exit code 4",
     "ERROR:The partition starts past the end of the image. "),
    ("MSG_CONTAINER_NO_SUCH_PARTITION", "指定の区画はありません。",
     "reason, followed by partition = N  count = M", "There is no such partition. "),
    ("MSG_CONTAINER_DIFFERENCING", "差分ディスクは親ディスクなしでは読めません。\n",
     "reason", "A differencing disk cannot be read without its parent.\n"),
    ("MSG_CONTAINER_TABLE_SELF", "区画表が自分自身を区画として指しています。\n",
     "reason", "The partition table names its own sector as a partition.\n"),
    ("MSG_CONTAINER_TABLE_LOOP", "拡張区画の連鎖が循環しています。\n",
     "reason", "The extended-partition chain loops.\n"),

    # Reports on standard output (--dfxml, --json, --manifest).
    ("MSG_ERR_REPORT_WRITE", "ERROR:標準出力に書き込めません。\n",
     "the report could not be written to standard output", "ERROR:Cannot write to standard output.\n"),
    ("MSG_ERR_DIGESTS", "ERROR:ダイジェストを計算できません。\n",
     "the host's cryptographic library failed", "ERROR:Cannot compute the digests.\n"),
    ("MSG_ERR_REPORT_MODE", "ERROR:--dfxml、--json、--manifest は l とだけ使えます。\n",
     "a report option with e or x, or two report options", "ERROR:--dfxml, --json and --manifest go with l, one at a time.\n"),
    ("MSG_OPTION_DFXML", "  --dfxml      l で、一覧の代わりに DFXML を標準出力に書きます。\n",
     "--help: the line of --dfxml",
     "  --dfxml      with l, write DFXML to standard output instead of the listing.\n"),
    ("MSG_OPTION_JSON", "  --json       l で、一覧の代わりに JSON Lines を標準出力に書きます。\n",
     "--help: the line of --json",
     "  --json       with l, write JSON lines to standard output instead of the listing.\n"),
    ("MSG_OPTION_MANIFEST",
     "  --manifest   l で、x が書くファイルの SHA-256 を sha256sum の形で書きます。\n",
     "--help: the line of --manifest",
     "  --manifest   with l, write the SHA-256 of the files x would write, as sha256sum does.\n"),

    # FAT16 and FAT32 volumes: the type, and a FAT that does not fit its volume.
    ("MSG_GEO_FAT_TYPE", "FATの種類", "geometry label, FAT16 and FAT32 only; followed by FAT16 or FAT32",
     "FAT type"),
    ("MSG_GEO_CLUSTERS", "ｸﾗｽﾀ数", "geometry label, FAT16 and FAT32 only", "Clusters"),
    ("MSG_GEO_ROOT_CLUSTER", "ﾙｰﾄ･ﾃﾞｨﾚｸﾄﾘ先頭ｸﾗｽﾀ", "geometry label, FAT32 only",
     "Root directory cluster"),
    ("MSG_WARN_FAT_SHORT", "WARNING:FAT がクラスタ数に足りません。FAT にあるクラスタだけを読みます。",
     "followed by clusters = held / counted",
     "WARNING:The FAT is too small for the volume's clusters; only those it holds are read. "),
    ("MSG_ERR_FAT_PAST_END", "ERROR:FAT がディスク・イメージの終わりを越えています。",
     "followed by clusters = N, exit code 4",
     "ERROR:The FAT runs past the end of the disk image. "),
]

# Printed by a host layer: the lowest layer cannot include the program's header.
HOST_MESSAGES = [
    # Failures of standard output, on standard error.
    ("MSG_ERR_STDOUT", "ERROR:標準出力に書き込めません。\n", "on standard error, exit code 11",
     "ERROR:cannot write to standard output.\n"),
    ("MSG_WARN_HOST_NAME",
     "WARNING:Windows で使えない文字を置き換えた名前で書き込みます。",
     "Windows host; followed by [ path ]",
     "WARNING:Writing under a name whose characters Windows cannot use are replaced. "),
]

GEO_WIDTH = 32


def escape(raw: bytes) -> str:
    out = []
    for b in raw:
        if b == 0x5C:
            out.append("\\\\")
        elif b == 0x22:
            out.append('\\"')
        elif b == 0x0A:
            out.append("\\n")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return "".join(out)


def texts_of(entry):
    """The Japanese and English bytes of an entry, geometry labels padded."""
    assert len(entry) == 4 and entry[3], f"{entry[0]}: needs its English text as a 4th field"
    name, text, _, english = entry
    raw = text.encode("cp932")
    english_raw = english.encode("ascii")
    if name.startswith("MSG_GEO_"):
        assert len(raw) <= GEO_WIDTH and len(english_raw) <= GEO_WIDTH, name
        raw = raw + b" " * (GEO_WIDTH - len(raw))
        english_raw = english_raw + b" " * (GEO_WIDTH - len(english_raw))
    return raw, english_raw


def main() -> None:
    host = sys.argv[1:] == ["host"]
    entries = HOST_MESSAGES if host else MESSAGES
    print("// Generated by tools/gen_messages.py; edit the texts there.")
    if host:
        print("// The console texts that a host layer prints, in Japanese as Shift-JIS (code")
    else:
        print("// Every console text of voxen, in Japanese as Shift-JIS (code")
    print("// page 932) bytes and in English (ASCII). Each MSG_X points to the text of the")
    print("// run's language, chosen once at the start of a run.")
    print("// A test checks that this file is exactly what the generator writes, so the")
    print("// formatter leaves it alone.")
    print("// clang-format off")
    print("#pragma once")
    print()
    for entry in entries:
        name, text, note = entry[0], entry[1], entry[2]
        raw, english_raw = texts_of(entry)
        shown = raw.decode("cp932").replace("\n", "\\n")
        print(f"// {shown}  ({note})")
        print(f"// {english_raw.decode('ascii')}".replace("\n", "\\n").rstrip())
        print(f'inline constexpr char {name}_JA[] = "{escape(raw)}";')
        print(f'inline constexpr char {name}_EN[] = "{escape(english_raw)}";')
        print(f"inline const char *{name} = {name}_JA;")
    print()
    function = "choose_host_messages" if host else "choose_messages"
    print("// Points every text above at its English or its Japanese form.")
    print(f"inline void {function}(bool english) {{")
    for entry in entries:
        name = entry[0]
        print(f"    {name} = english ? {name}_EN : {name}_JA;")
    print("}")


if __name__ == "__main__":
    main()
