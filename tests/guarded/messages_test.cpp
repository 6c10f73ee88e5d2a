// Every console text, decoded with iconv's CP932, reads exactly as the
// program's Japanese texts are meant to read. The texts live in the source as
// escaped bytes, so a slip in an escape shows only here.
#include <gtest/gtest.h>

#include <string>

#include "guarded/messages.h"
#include "platform/host_messages.h"
#include "run_voxen.h"

namespace {

// Checks the console texts in two ways: what they say and, for the geometry labels, how many bytes
// they take. Each table row pairs a message's CP932 bytes with the text expected after decoding,
// and one test walks the table, passing the bytes through sjis_to_utf8. The other test measures
// the raw bytes without decoding, because column alignment depends on the encoded length and not
// on the number of characters. The tests share no state and can run in either order.
struct MessageCase {
    const char *name;
    const char *bytes;
    const char *utf8;
};

// The expected texts are typed as plain characters, so this source has to be read and compiled as
// UTF-8 for the comparison to hold. Spacing counts as well: full-width and ordinary spaces differ,
// the padding after the geometry labels is part of the text, and a final newline belongs in a row
// only where the message has one, as "write" does and "open" does not. Adjacent literals, as in
// "usage", join into one string with nothing added between them.
const MessageCase kMessages[] = {
    {"banner", MSG_BANNER, "--// voxen Ver.1.00 //--\n"},
    {"usage", MSG_USAGE,
     "               《  voxen　》\n"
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
     "　　VOXEN e file.dsk i:*.*\n"},
    {"bytes_per_sector", MSG_GEO_BYTES_PER_SECTOR, "1 ｾｸﾀ当たりのﾊﾞｲﾄ数             "},
    {"sectors_per_cluster", MSG_GEO_SECTORS_PER_CLUSTER, "1 ｱﾛｹｰｼｮﾝ･ﾕﾆｯﾄ当たりのｾｸﾀ数     "},
    {"reserved", MSG_GEO_RESERVED, "予約ｾｸﾀ                         "},
    {"fat_count", MSG_GEO_FAT_COUNT, "FATの数                         "},
    {"root_entries", MSG_GEO_ROOT_ENTRIES, "ﾙｰﾄ･ﾃﾞｨﾚｸﾄﾘのｴﾝﾄﾘ数             "},
    {"total_sectors", MSG_GEO_TOTAL_SECTORS, "論理ｾｸﾀ長                       "},
    {"media", MSG_GEO_MEDIA, "ﾒﾃﾞｨｱ･ﾃﾞｨｽｸﾘﾌﾟﾀ･ﾊﾞｲﾄ            "},
    {"sectors_per_fat", MSG_GEO_SECTORS_PER_FAT, "1 FAT 当たりのｾｸﾀ数             "},
    {"data_start", MSG_GEO_DATA_START, "ﾃﾞｰﾀ領域先頭論理ｾｸﾀ番号         "},
    {"output_dir_missing", MSG_OUTPUT_DIR_MISSING, "出力パスが見つかりません"},
    {"create_prompt", MSG_CREATE_PROMPT, "作成しますか？"},
    {"open", MSG_ERR_OPEN, "ERROR:ファイルをオープンできません。"},
    {"memory", MSG_ERR_MEMORY, "ERROR:メモリが足りません。\n"},
    {"read", MSG_ERR_READ, "ERROR:読み込みエラー。"},
    {"write", MSG_ERR_WRITE, "ERROR:書き込みエラー。\n"},
    {"seek", MSG_ERR_SEEK, "ERROR:シーク・エラー。\n"},
    {"mkdir", MSG_ERR_MKDIR, "ERROR:作成できません。\n"},
    {"settime", MSG_ERR_SETTIME, "ERROR:タイムスタンプ変更エラー\n"},
    {"sector_size", MSG_ERR_SECTOR_SIZE, "ERROR:セクタ長が小さすぎます。"},
    {"image_path_long", MSG_ERR_IMAGE_PATH_LONG, "ERROR:ディスク・イメージのパスが長すぎます。\n"},
    {"destination_long", MSG_ERR_DEST_LONG, "ERROR:出力先のパスが長すぎます。\n"},
    {"output_path_long", MSG_ERR_OUTPUT_PATH_LONG, "ERROR:出力パスが長すぎます。"},
    {"dir_broken", MSG_WARN_DIR_BROKEN, "WARNING:ディレクトリのクラスタ・チェーンが壊れています。"},
    {"dir_loop", MSG_WARN_DIR_LOOP, "WARNING:ディレクトリのクラスタが重複しています。"},
    {"argument_charset", MSG_ERR_ARGUMENT_CHARSET, "ERROR:引数の文字を変換できません。"},
    {"file_broken", MSG_WARN_FILE_BROKEN, "WARNING:ファイルのクラスタ・チェーンが壊れています。"},
    {"file_loop", MSG_WARN_FILE_LOOP, "WARNING:ファイルのクラスタが重複しています。"},
    {"file_unreadable", MSG_WARN_FILE_UNREADABLE, "WARNING:ファイルを読み込めません。"},
    {"dir_unreadable", MSG_WARN_DIR_UNREADABLE, "WARNING:ディレクトリを読み込めません。"},
    {"image_itself", MSG_WARN_IMAGE_ITSELF, "WARNING:ディスク・イメージ自身には書き込みません。"},
    {"incomplete", MSG_ERR_INCOMPLETE, "ERROR:完全には取り出せませんでした。"},
    {"geo_fat_type", MSG_GEO_FAT_TYPE, "FATの種類                       "},
    {"fat_short", MSG_WARN_FAT_SHORT,
     "WARNING:FAT がクラスタ数に足りません。FAT にあるクラスタだけを読みます。"},
    {"fat_past_end", MSG_ERR_FAT_PAST_END,
     "ERROR:FAT がディスク・イメージの終わりを越えています。"},
    {"no_match", MSG_NO_MATCH, "パターンに一致するファイルがありません。"},
    {"no_match_dir_hint", MSG_NO_MATCH_DIR_HINT,
     " ディレクトリへ取り出すときは末尾に / を付けてください。"},
    {"long_names_hint", MSG_LONG_NAMES_HINT,
     "長いファイル名があります。/n を付けると表示します。\n"},

    {"container", MSG_GEO_CONTAINER, "ｺﾝﾃﾅ形式                        "},
    {"note_disks", MSG_NOTE_DISKS, "NOTE:このファイルにはディスクが複数入っています。"},
    {"err_container", MSG_ERR_CONTAINER, "ERROR:ディスク・イメージの形式を読めません。"},
    {"container_header_past_file", MSG_CONTAINER_HEADER_PAST_FILE,
     "ヘッダがファイルの終わりを越えています。\n"},
    {"container_bad_header", MSG_CONTAINER_BAD_HEADER, "ヘッダの値がこの形式の範囲外です。\n"},
    {"container_no_sectors", MSG_CONTAINER_NO_SECTORS, "読めるセクタが一つもありません。\n"},
    {"container_no_such_disk", MSG_CONTAINER_NO_SUCH_DISK, "指定のディスクはありません。"},
    {"file_sector_error", MSG_WARN_FILE_SECTOR_ERROR,
     "WARNING:ファイルにエラーの記録されたセクタがあります。"},
    {"dir_sector_error", MSG_WARN_DIR_SECTOR_ERROR,
     "WARNING:ディレクトリにエラーの記録されたセクタがあります。"},
    // Printed by the Windows host itself (platform/host_messages.h).
    {"host_name", MSG_WARN_HOST_NAME,
     "WARNING:Windows で使えない文字を置き換えた名前で書き込みます。"},
};

TEST(Messages, DecodeFromCodePage932ToTheirJapaneseText) {
    for (const MessageCase &m : kMessages) {
        // Names the row in a failure report. EXPECT_EQ does not stop the test, so one run lists
        // all the rows that differ.
        SCOPED_TRACE(m.name);
        EXPECT_EQ(sjis_to_utf8(m.bytes), m.utf8);
    }
}

// The value column of the geometry lines starts after 32 bytes of label,
// counted in Shift-JIS bytes (half-width katakana one, kanji two).
TEST(Messages, GeometryLabelsAreThirtyTwoBytesWide) {
    // The list is written out by hand, so a label is measured only if it is named here. As an
    // example, the FAT count label has three ASCII letters at one byte each and two full-width
    // characters at two bytes each, 7 bytes in all, and needs 25 spaces to reach 32.
    const char *labels[] = {MSG_GEO_BYTES_PER_SECTOR,
                            MSG_GEO_SECTORS_PER_CLUSTER,
                            MSG_GEO_RESERVED,
                            MSG_GEO_FAT_COUNT,
                            MSG_GEO_ROOT_ENTRIES,
                            MSG_GEO_TOTAL_SECTORS,
                            MSG_GEO_MEDIA,
                            MSG_GEO_SECTORS_PER_FAT,
                            MSG_GEO_DATA_START};
    for (const char *label : labels) {
        // The label is decoded for the trace only, so that a failure shows readable text and not
        // raw CP932 bytes.
        SCOPED_TRACE(sjis_to_utf8(label));
        // Measures the undecoded bytes up to the terminating null. The UTF-8 form would give
        // another number, since a kanji takes three bytes there and a half-width katakana also
        // three.
        EXPECT_EQ(std::string(label).size(), 32u);
    }
}

} // namespace
