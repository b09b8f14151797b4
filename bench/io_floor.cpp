// io_floor.cpp - the I/O lower bound for one fragmerge run: reads exactly the
// byte ranges the tool has to read and writes as many bytes as merged.fchk
// holds, with no parsing.
//
// Four floors, three of them mapped:
//   nosync           maps each input read-only (MADV_SEQUENTIAL) and touches
//                    every byte of its planned range, then preallocates the
//                    output (fallocate, FALLOC_FL_KEEP_SIZE, where the file
//                    system has it) and writes it with large calls; it leaves
//                    the written pages to the kernel, as a run that never
//                    syncs would;
//   tight (default)  the same, then fsyncs the output and its directory, as
//                    the tool does before and after it names merged.fchk: the
//                    whole writeback is waited for at the end;
//   overlap          the same as tight, but starts the writeback of every
//                    --writeback-kib (8 MiB by default) as soon as it is
//                    written (sync_file_range, SYNC_FILE_RANGE_WRITE), so that
//                    the disk writes while the rest is produced and the final
//                    fsync waits only for the last pieces;
//   plain            copies each range out with large read calls and writes
//                    the output without preallocating it, then fsyncs it.
//
// usage: fragmerge_io_floor plan DIR
//            scans DIR's mergelist and files once and stores the byte ranges
//            in DIR/io_floor.plan (meant to run outside any timing)
//        fragmerge_io_floor run DIR [--floor nosync|tight|overlap|plain]
//                                   [--chunk-kib N] [--writeback-kib N]
//                                   [--aligned-writes] [--out NAME]
//            performs the planned reads and the write (default DIR/io_floor.out)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view plan_name = "io_floor.plan";
constexpr std::int64_t output_record_columns = 80;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what +
                           (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

class unique_fd {
 public:
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Read-only whole-file mapping, used only while planning.
class mapped_file {
 public:
  explicit mapped_file(const std::string& path) {
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      fail("cannot open " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      fail("cannot stat " + path);
    }
    size_ = static_cast<std::size_t>(st.st_size);
    if (size_ > 0) {
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
      if (p == MAP_FAILED) {
        fail("cannot map " + path);
      }
      data_ = static_cast<const char*>(p);
    }
  }
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;
  ~mapped_file() {
    if (data_ != nullptr) {
      ::munmap(const_cast<char*>(data_), size_);
    }
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Walks records; offsets are what the plan is made of.
class record_cursor {
 public:
  explicit record_cursor(std::string_view data) : data_(data) {}
  bool next() {
    if (pos_ >= data_.size()) {
      return false;
    }
    start_ = pos_;
    const void* nl = std::memchr(data_.data() + pos_, '\n', data_.size() - pos_);
    const std::size_t end =
        nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - data_.data())
                      : data_.size();
    record_ = data_.substr(pos_, end - pos_);
    pos_ = nl != nullptr ? end + 1 : end;
    return true;
  }
  std::string_view record() const { return record_; }
  std::int64_t start() const { return static_cast<std::int64_t>(start_); }
  std::int64_t after() const { return static_cast<std::int64_t>(pos_); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  std::string_view record_;
};

std::string_view label_of(std::string_view record) {
  auto label = record.substr(0, std::min<std::size_t>(40, record.size()));
  while (!label.empty() && label.back() == ' ') {
    label.remove_suffix(1);
  }
  return label;
}

std::int64_t trailing_int(std::string_view record, const std::string& where) {
  while (!record.empty() && (record.back() == ' ' || record.back() == '\r')) {
    record.remove_suffix(1);
  }
  auto pos = record.find_last_of(' ');
  auto digits = record.substr(pos == std::string_view::npos ? 0 : pos + 1);
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) {
    throw std::runtime_error("no integer at the end of a record in " + where);
  }
  return value;
}

// Offset just past the record labelled `label`, searching from the cursor.
std::int64_t skip_to_label(record_cursor& cur, std::string_view label, const std::string& where) {
  while (cur.next()) {
    if (label_of(cur.record()) == label) {
      return cur.after();
    }
  }
  throw std::runtime_error("no \"" + std::string(label) + "\" record in " + where);
}

// Offset just past the value records of the section whose header the cursor
// is on: ceil(N / 5) records of five values.
std::int64_t skip_section_values(record_cursor& cur, const std::string& where) {
  const std::int64_t count = trailing_int(cur.record(), where);
  for (std::int64_t records = (count + 4) / 5; records > 0; --records) {
    if (!cur.next()) {
      throw std::runtime_error("section ends early in " + where);
    }
  }
  return cur.after();
}

struct fragment_plan {
  std::string name;
  char letter;
  std::int64_t file_size;
  std::int64_t alpha_end;
  std::int64_t beta_end;
};

struct plan_entry {
  std::int64_t bytes;
  std::int64_t file_size;
  std::string name;
};

struct io_plan {
  std::vector<plan_entry> reads;
  std::int64_t write_bytes = 0;
};

std::int64_t section_bytes(std::int64_t values) {
  const std::int64_t header = 61 + 1;
  const std::int64_t full = values / 5;
  const std::int64_t rest = values % 5;
  return header + full * (output_record_columns + 1) + (rest > 0 ? rest * 16 + 1 : 0);
}

io_plan make_plan(const std::string& dir) {
  std::ifstream list(dir + "/mergelist", std::ios::binary);
  if (!list) {
    fail("cannot open " + dir + "/mergelist");
  }
  std::vector<fragment_plan> fragments;
  std::string line;
  while (std::getline(list, line) && !line.empty()) {
    if (line.size() < 2 || (line[0] != 'a' && line[0] != 'b')) {
      throw std::runtime_error("bad mergelist record: " + line);
    }
    fragments.push_back({line.substr(1), line[0], 0, 0, 0});
  }
  std::string molecule;
  if (!std::getline(list, molecule) || molecule.empty()) {
    throw std::runtime_error("mergelist names no molecule");
  }

  io_plan plan;
  std::int64_t mol_through_beta_label = 0;
  std::int64_t mol_through_alpha_label = 0;
  std::int64_t mol_size = 0;
  {
    const std::string path = dir + "/" + molecule;
    mapped_file mol(path);
    mol_size = static_cast<std::int64_t>(mol.view().size());
    record_cursor cur(mol.view());
    std::int64_t header_out = 0;
    std::optional<std::int64_t> nbasis;
    std::optional<std::int64_t> nindep;
    for (;;) {
      if (!cur.next()) {
        throw std::runtime_error("no \"Alpha MO coefficients\" record in " + path);
      }
      const auto label = label_of(cur.record());
      if (label == "Alpha MO coefficients") {
        mol_through_alpha_label = cur.after();
        break;
      }
      if (label == "Number of basis functions") {
        nbasis = trailing_int(cur.record(), path);
      } else if (label == "Number of independent functions") {
        nindep = trailing_int(cur.record(), path);
      }
      header_out += std::max<std::int64_t>(output_record_columns,
                                           static_cast<std::int64_t>(cur.record().size())) +
                    1;
    }
    if (!nbasis || !nindep) {
      throw std::runtime_error("basis or independent function count missing in " + path);
    }
    mol_through_beta_label = skip_to_label(cur, "Beta MO coefficients", path);
    plan.write_bytes = header_out + 2 * section_bytes(*nbasis * *nindep);
  }
  for (auto& f : fragments) {
    const std::string path = dir + "/" + f.name;
    mapped_file file(path);
    f.file_size = static_cast<std::int64_t>(file.view().size());
    record_cursor cur(file.view());
    skip_to_label(cur, "Alpha MO coefficients", path);
    f.alpha_end = skip_section_values(cur, path);
    skip_to_label(cur, "Beta MO coefficients", path);
    f.beta_end = skip_section_values(cur, path);
  }

  plan.reads.push_back({mol_through_beta_label, mol_size, molecule});
  plan.reads.push_back({mol_through_alpha_label, mol_size, molecule});
  for (const bool swapped : {false, true}) {
    for (const auto& f : fragments) {
      const bool alpha_only = (f.letter == 'a') != swapped;
      plan.reads.push_back({alpha_only ? f.alpha_end : f.beta_end, f.file_size, f.name});
    }
  }
  return plan;
}

void save_plan(const std::string& dir, const io_plan& plan) {
  std::ofstream out(dir + "/" + std::string(plan_name), std::ios::binary);
  for (const auto& r : plan.reads) {
    out << "read " << r.bytes << ' ' << r.file_size << ' ' << r.name << '\n';
  }
  out << "write " << plan.write_bytes << '\n';
  if (!out) {
    fail("cannot write " + dir + "/" + std::string(plan_name));
  }
}

io_plan load_plan(const std::string& dir) {
  std::ifstream in(dir + "/" + std::string(plan_name), std::ios::binary);
  if (!in) {
    fail("cannot open " + dir + "/" + std::string(plan_name) + " (run 'plan' first)");
  }
  io_plan plan;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "read") {
      plan_entry r;
      fields >> r.bytes >> r.file_size;
      fields.get();
      std::getline(fields, r.name);
      plan.reads.push_back(r);
    } else if (kind == "write") {
      fields >> plan.write_bytes;
    }
  }
  return plan;
}

struct free_deleter {
  void operator()(char* p) const { std::free(p); }
};

struct run_totals {
  std::int64_t read_bytes = 0;
  std::int64_t read_calls = 0;
  std::int64_t write_calls = 0;
  std::int64_t writeback_calls = 0;
};

void read_prefix(const std::string& path, std::int64_t bytes, std::int64_t expected_size, char* buf,
                 std::size_t chunk, run_totals& totals) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail("cannot open " + path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size != expected_size) {
    errno = 0;
    fail(path + " changed since the plan was made (run 'plan' again)");
  }
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::int64_t left = bytes;
  while (left > 0) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk)));
    const ssize_t got = ::read(fd.get(), buf, want);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      fail("short read on " + path);
    }
    left -= got;
    ++totals.read_calls;
  }
  totals.read_bytes += bytes;
}

// Maps the file and reads every byte of its first `bytes`: the page faults and
// the pass over the bytes are what a reader that checks a mapping in place pays.
std::uint64_t touch_prefix(const std::string& path, std::int64_t bytes, std::int64_t expected_size,
                           run_totals& totals) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail("cannot open " + path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size != expected_size) {
    errno = 0;
    fail(path + " changed since the plan was made (run 'plan' again)");
  }
  if (bytes <= 0) {
    return 0;
  }
  const auto size = static_cast<std::size_t>(expected_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) {
    fail("cannot map " + path);
  }
  ::madvise(p, size, MADV_SEQUENTIAL);
  const auto* data = static_cast<const unsigned char*>(p);
  const auto n = static_cast<std::size_t>(bytes);
  // Words, in four lanes so that the loop vectorises; the tail byte by byte.
  std::uint64_t lanes[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, data + i + 8 * k, 8);
      lanes[k] ^= w;
    }
  }
  std::uint64_t sum = lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3];
  for (; i < n; ++i) {
    sum += data[i];
  }
  ::munmap(p, size);
  totals.read_bytes += bytes;
  ++totals.read_calls;
  return sum;
}

// How the output is written and made durable; the floors differ only in these.
struct write_mode {
  bool preallocate = true;
  bool sync = true;                 // fsync the file and its directory at the end
  std::size_t writeback_chunk = 0;  // start the writeback of every this many bytes; 0: never
};

struct floor_kind {
  std::string_view name;
  bool mapped;
  write_mode write;
};

constexpr std::size_t default_writeback_chunk = std::size_t{8} << 20;

constexpr floor_kind floor_kinds[] = {
    {"nosync", true, {true, false, 0}},
    {"tight", true, {true, true, 0}},
    {"overlap", true, {true, true, default_writeback_chunk}},
    {"plain", false, {false, true, 0}},
};

void sync_directory(const std::string& dir) {
  unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail("cannot open " + dir);
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    fail("fsync failed on " + dir);
  }
}

void write_output(const std::string& dir, const std::string& path, std::int64_t bytes,
                  const char* buf, std::size_t chunk, const write_mode& mode, run_totals& totals) {
  unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    fail("cannot create " + path);
  }
  // The size is known before the first byte: reserve the blocks at once, as
  // the tool does for merged.fchk. File systems without it write as before.
  if (mode.preallocate && bytes > 0 && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, bytes) != 0 &&
      errno != EOPNOTSUPP) {
    fail("cannot preallocate " + path);
  }
  std::int64_t done = 0;
  std::int64_t writeback_from = 0;
  const auto writeback_chunk = static_cast<std::int64_t>(mode.writeback_chunk);
  while (done < bytes) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(bytes - done, static_cast<std::int64_t>(chunk)));
    const ssize_t put = ::write(fd.get(), buf, want);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      fail("write failed on " + path);
    }
    done += put;
    ++totals.write_calls;
    // Whole chunks only, so that no page is handed to the disk and then
    // written again by the next call.
    if (writeback_chunk > 0 && done - writeback_from >= writeback_chunk) {
      const std::int64_t to = done / writeback_chunk * writeback_chunk;
      if (::sync_file_range(fd.get(), writeback_from, to - writeback_from, SYNC_FILE_RANGE_WRITE) !=
          0) {
        fail("sync_file_range failed on " + path);
      }
      writeback_from = to;
      ++totals.writeback_calls;
    }
  }
  if (mode.sync && ::fsync(fd.get()) != 0) {
    fail("fsync failed on " + path);
  }
  if (::close(fd.release()) != 0) {
    fail("close failed on " + path);
  }
  if (mode.sync) {
    sync_directory(dir);
  }
}

int execute(const std::string& dir, std::size_t chunk, bool aligned_writes, const floor_kind& kind,
            const std::string& out_name) {
  const io_plan plan = load_plan(dir);
  // aligned_alloc wants a multiple of the alignment.
  chunk = (chunk + 4095) / 4096 * 4096;
  const auto allocate = [chunk] {
    std::unique_ptr<char, free_deleter> p(static_cast<char*>(std::aligned_alloc(4096, chunk)));
    if (!p) {
      fail("out of memory");
    }
    return p;
  };
  const auto read_buf = allocate();
  const auto write_buf = allocate();
  // Written bytes look like coefficient records; the content does not
  // change the cost, but it keeps the output recognisable if inspected.
  constexpr std::string_view record =
      "  1.23456789E-01 -9.87654321E-03  5.55555555E-02 -1.00000000E+00  2.71828183E-04\n";
  for (std::size_t i = 0; i < chunk; ++i) {
    write_buf.get()[i] = record[i % record.size()];
  }

  // Writes default to whole 81-byte records, which is what a buffered
  // record writer hands the kernel.  Page-aligned 1 MiB writes make the
  // page cache allocate large folios, which on a virtual machine come from
  // free high-order blocks the host may have reclaimed: the write then
  // costs anywhere from 0.15 to 2 s for the same bytes depending on what
  // ran before, while record-sized writes cost the same every time.
  const std::size_t write_chunk =
      aligned_writes ? chunk : std::max(record.size(), chunk - chunk % record.size());

  run_totals totals;
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t touched = 0;
  for (const auto& r : plan.reads) {
    if (kind.mapped) {
      touched += touch_prefix(dir + "/" + r.name, r.bytes, r.file_size, totals);
    } else {
      read_prefix(dir + "/" + r.name, r.bytes, r.file_size, read_buf.get(), chunk, totals);
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  write_output(dir, dir + "/" + out_name, plan.write_bytes, write_buf.get(), write_chunk,
               kind.write, totals);
  const auto t2 = std::chrono::steady_clock::now();

  const auto secs = [](auto d) { return std::chrono::duration<double>(d).count(); };
  std::cout << kind.name << " floor: " << (kind.mapped ? "mapped and touched " : "read ")
            << totals.read_bytes << " bytes in " << totals.read_calls
            << (kind.mapped ? " mappings, " : " calls, ") << secs(t1 - t0) << " s; wrote "
            << plan.write_bytes << " bytes in " << totals.write_calls << " calls"
            << (kind.write.preallocate ? " after fallocate" : "");
  if (kind.write.writeback_chunk > 0) {
    std::cout << ", writeback started " << totals.writeback_calls << " times";
  }
  std::cout << ", " << secs(t2 - t1) << (kind.write.sync ? " s with fsync" : " s without fsync")
            << " (checksum " << (touched & 0xff) << ")\n";
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fragmerge_io_floor plan DIR\n"
                 "       fragmerge_io_floor run DIR [--floor nosync|tight|overlap|plain]\n"
                 "                                  [--chunk-kib N] [--writeback-kib N]\n"
                 "                                  [--aligned-writes] [--out NAME]\n";
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::string dir = argv[2];
  std::size_t chunk = std::size_t{1} << 20;
  std::string out_name = "io_floor.out";
  bool aligned_writes = false;
  floor_kind kind = floor_kinds[1];
  std::optional<std::size_t> writeback_chunk;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--floor" && i + 1 < argc) {
      const std::string_view name = argv[++i];
      const auto* found = std::find_if(std::begin(floor_kinds), std::end(floor_kinds),
                                       [name](const floor_kind& k) { return k.name == name; });
      if (found == std::end(floor_kinds)) {
        throw std::runtime_error("--floor takes nosync, tight, overlap or plain, not " +
                                 std::string(name));
      }
      kind = *found;
    } else if (arg == "--chunk-kib" && i + 1 < argc) {
      chunk = static_cast<std::size_t>(std::max(4L, std::strtol(argv[++i], nullptr, 10))) * 1024;
    } else if (arg == "--writeback-kib" && i + 1 < argc) {
      writeback_chunk =
          static_cast<std::size_t>(std::max(4L, std::strtol(argv[++i], nullptr, 10))) * 1024;
    } else if (arg == "--aligned-writes") {
      aligned_writes = true;
    } else if (arg == "--out" && i + 1 < argc) {
      out_name = argv[++i];
    } else {
      throw std::runtime_error("unknown argument " + std::string(arg));
    }
  }
  if (writeback_chunk && kind.write.writeback_chunk > 0) {
    kind.write.writeback_chunk = *writeback_chunk;
  }
  if (mode == "plan") {
    const io_plan plan = make_plan(dir);
    save_plan(dir, plan);
    std::int64_t total = 0;
    for (const auto& r : plan.reads) {
      total += r.bytes;
    }
    std::cout << "plan: " << plan.reads.size() << " reads, " << total << " bytes in, "
              << plan.write_bytes << " bytes out\n";
    return 0;
  }
  if (mode == "run") {
    return execute(dir, chunk, aligned_writes, kind, out_name);
  }
  throw std::runtime_error("unknown mode " + std::string(mode));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "fragmerge_io_floor: " << e.what() << '\n';
    return 1;
  }
}
