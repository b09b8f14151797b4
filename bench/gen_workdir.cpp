// gen_workdir.cpp - writes a fragmerge benchmark working directory: fragment
// .fchk files, an unrestricted molecule .fchk and the mergelist that drives
// the tool.  Output is deterministic for a given shape and seed.
//
// usage: fragmerge_bench_gen [--seed N] [--force] [--split-energies] [--atoms N] SHAPE DIR
//        fragmerge_bench_gen --list
// --atoms sets the atoms per fragment of the interleaved shape (340 by default), so that a
// small directory of that shape can be written too.
// SHAPE is a named shape (see --list) or a custom fragment list such as
// "20,20,5,4+3x66,66,9,8" (basis, independent, alpha, beta; "Kx" repeats;
// ':' may stand for ',' so that the list survives comma-separated option lists).

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/fchk_records.h"

namespace {

namespace fs = std::filesystem;

// Bump when the bytes written for a given shape and seed change, so cached
// directories are regenerated instead of silently reused.
constexpr std::string_view generator_version = "4";
constexpr std::string_view stamp_name = "bench_gen.stamp";

// The shape whose molecule alternates the atoms of its two fragments (see basis_of below).
constexpr std::string_view interleaved_shape = "interleaved";
constexpr std::int64_t default_interleaved_atoms = 340;  // per fragment

struct fragment_shape {
  std::int64_t nbasis;
  std::int64_t nindep;
  std::int64_t nalpha;
  std::int64_t nbeta;
};

struct named_shape {
  std::string_view name;
  std::string_view description;
};

constexpr named_shape named_shapes[] = {
    {"tiny", "(20,20,5,4) + (20,19,4,4)"},
    {"medium", "2 x (500,500,100,99)"},
    {"large", "2 x (2500,2500,500,499)"},
    {"many", "75 x (66,66,7..11,6..9)"},
    {"lopsided", "(4000,4000,800,799) + 10 x (100,97,12,11)"},
    {"interleaved", "2 x (2500,2500,521,519), their atoms alternating in the molecule"},
};

std::int64_t parse_int(std::string_view text, std::string_view what) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end) {
    throw std::runtime_error("bad " + std::string(what) + ": '" + std::string(text) + "'");
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto pos = text.find(sep);
    parts.push_back(text.substr(0, pos));
    if (pos == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(pos + 1);
  }
}

std::vector<fragment_shape> parse_custom_shape(std::string_view text) {
  std::vector<fragment_shape> out;
  for (auto group : split(text, '+')) {
    std::int64_t repeat = 1;
    if (auto x = group.find('x'); x != std::string_view::npos) {
      repeat = parse_int(group.substr(0, x), "repeat count");
      group.remove_prefix(x + 1);
    }
    auto fields = split(group, ',');
    if (fields.size() != 4) {
      throw std::runtime_error("fragment needs basis,independent,alpha,beta: '" +
                               std::string(group) + "'");
    }
    fragment_shape f{parse_int(fields[0], "basis count"), parse_int(fields[1], "independent count"),
                     parse_int(fields[2], "alpha count"), parse_int(fields[3], "beta count")};
    if (f.nbasis <= 0 || f.nindep <= 0 || f.nindep > f.nbasis || f.nalpha < 0 || f.nbeta < 0 ||
        f.nalpha > f.nindep || f.nbeta > f.nindep || repeat <= 0) {
      throw std::runtime_error("implausible fragment: '" + std::string(group) + "'");
    }
    out.insert(out.end(), static_cast<std::size_t>(repeat), f);
  }
  return out;
}

// The interleaved shape's k-th atom of a fragment: 7 C to 10 H (140 C, 200 H of 340).
std::int64_t interleaved_atomic_number(std::int64_t k) { return k % 17 < 7 ? 6 : 1; }

// The interleaved shape's fragment of this many atoms: C 15 basis functions, H 2; one more alpha
// than half the electrons.
fragment_shape interleaved_fragment(std::int64_t atoms) {
  std::int64_t nbasis = 0;
  std::int64_t electrons = 0;
  for (std::int64_t k = 0; k < atoms; ++k) {
    const bool carbon = interleaved_atomic_number(k) == 6;
    nbasis += carbon ? 15 : 2;
    electrons += carbon ? 6 : 1;
  }
  const std::int64_t nbeta = (electrons - 1) / 2;
  return {nbasis, nbasis, electrons - nbeta, nbeta};
}

std::vector<fragment_shape> shape_fragments(std::string_view name, std::int64_t interleaved_atoms) {
  if (name == "tiny") {
    return {{20, 20, 5, 4}, {20, 19, 4, 4}};
  }
  if (name == "medium") {
    return {{500, 500, 100, 99}, {500, 500, 100, 99}};
  }
  if (name == "large") {
    return {{2500, 2500, 500, 499}, {2500, 2500, 500, 499}};
  }
  if (name == "many") {
    std::vector<fragment_shape> out;
    for (std::int64_t i = 0; i < 75; ++i) {
      // Co-prime strides walk the whole range and neighbouring
      // fragments differ, which is what the variation is for.
      const std::int64_t nalpha = 7 + (i * 3) % 5;
      const std::int64_t nbeta = std::min(nalpha, 6 + (i * 3 + 1) % 4);
      out.push_back({66, 66, nalpha, nbeta});
    }
    return out;
  }
  if (name == interleaved_shape) {
    return {interleaved_fragment(interleaved_atoms), interleaved_fragment(interleaved_atoms)};
  }
  if (name == "lopsided") {
    std::vector<fragment_shape> out{{4000, 4000, 800, 799}};
    out.insert(out.end(), 10, fragment_shape{100, 97, 12, 11});
    return out;
  }
  if (name.find_first_of(",:") != std::string_view::npos) {
    std::string text(name);
    std::replace(text.begin(), text.end(), ':', ',');
    return parse_custom_shape(text);
  }
  throw std::runtime_error("unknown shape '" + std::string(name) + "' (try --list)");
}

// splitmix64: tiny, fast and good enough for filler digits; the stream is
// fixed by the seed, which is all the benchmark needs.
class rng {
 public:
  explicit rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_;
};

std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t file_index, std::uint64_t stream) {
  rng r(seed ^ (file_index * 0x100000001b3ULL) ^ (stream << 48));
  return r.next();
}

// The interleaved shape: two fragments of 140 C and 200 H each in 6-31G(d) (C 15 basis
// functions, H 2; 2500 per fragment), real atom and shell records, and a molecule that lists
// the atoms alternately from the two fragments at the very same positions. The fragments then
// match the molecule by position only, and every atom's rows are a run of their own.

struct bench_atom {
  std::int64_t atomic_number;
  std::array<double, 3> position;  // bohr
};

struct basis_shell {
  std::int64_t type;  // as in "Shell types": 0 s, -1 sp, 2 Cartesian d
  std::vector<double> exponents;
  std::vector<double> coefficients;
  std::vector<double> p_coefficients;  // sp shells; zeros otherwise
};

// 6-31G(d) with Cartesian d on carbon, 6-31G on hydrogen.
const std::vector<basis_shell>& basis_of(std::int64_t atomic_number) {
  static const std::vector<basis_shell> carbon{
      {0,
       {3047.5249, 457.36951, 103.94869, 29.210155, 9.2866630, 3.1639270},
       {0.0018347, 0.0140373, 0.0688426, 0.2321844, 0.4679413, 0.3623120},
       {0, 0, 0, 0, 0, 0}},
      {-1,
       {7.8682724, 1.8812885, 0.5442493},
       {-0.1193324, -0.1608542, 1.1434564},
       {0.0689991, 0.3164240, 0.7443083}},
      {-1, {0.1687144}, {1.0}, {1.0}},
      {2, {0.8}, {1.0}, {0}},
  };
  static const std::vector<basis_shell> hydrogen{
      {0, {18.731137, 2.8253937, 0.6401217}, {0.03349460, 0.23472695, 0.81375733}, {0, 0, 0}},
      {0, {0.1612778}, {1.0}, {0}},
  };
  return atomic_number == 6 ? carbon : hydrogen;
}

// Both fragments' atoms on the sites of a cubic lattice (2 bohr apart, jittered by up to 0.3
// bohr, so no two atoms come near the match tolerance), the two fragments' sites mixed.
std::array<std::vector<bench_atom>, 2> interleaved_fragment_atoms(std::uint64_t seed,
                                                                  std::int64_t interleaved_atoms) {
  rng gen(seed ^ 0x1e1ea7edULL);
  constexpr std::int64_t side = 9;  // 729 sites for up to 2 x 364 atoms
  std::array<std::vector<bench_atom>, 2> out;
  for (std::int64_t i = 0; i < 2 * interleaved_atoms; ++i) {
    // Sites in a scrambled order (a stride co-prime to the site count).
    const std::int64_t site = (i * 337) % (side * side * side);
    bench_atom a{};
    const std::int64_t k = i / 2;
    a.atomic_number = interleaved_atomic_number(k);
    const std::int64_t xyz[3] = {site % side, site / side % side, site / (side * side)};
    for (int d = 0; d < 3; ++d) {
      a.position[static_cast<std::size_t>(d)] =
          2.0 * static_cast<double>(xyz[d] - side / 2) + gen.uniform(-0.3, 0.3);
    }
    out[static_cast<std::size_t>(i % 2)].push_back(a);
  }
  return out;
}

// Buffered writer; the multi-hundred-MB files make stdio's small default
// buffer and per-field printf the bottleneck, so records are assembled here.
class fchk_writer {
 public:
  explicit fchk_writer(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) {
      throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    buf_.reserve(buffer_bytes + 4096);
  }
  fchk_writer(const fchk_writer&) = delete;
  fchk_writer& operator=(const fchk_writer&) = delete;
  ~fchk_writer() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }

  void close() {
    flush();
    if (std::fclose(file_) != 0) {
      file_ = nullptr;
      throw std::runtime_error("error closing " + path_.string());
    }
    file_ = nullptr;
  }

  void line(std::string_view text) {
    buf_.append(text);
    buf_.push_back('\n');
    maybe_flush();
  }

  // Whole records.
  void append(std::string_view records) {
    buf_.append(records);
    maybe_flush();
  }

  void int_scalar(std::string_view label, std::int64_t value) {
    append(fchk_records::int_record(label, value));
  }

  void real_scalar(std::string_view label, double value) {
    append(fchk_records::real_record(label, value));
  }

  void array_header(std::string_view label, char type, std::int64_t count) {
    append(fchk_records::array_header(label, type, count));
  }

  void int_array(std::string_view label, const std::vector<std::int64_t>& values) {
    append(fchk_records::int_array(label, values));
  }

  void real_array(std::string_view label, const std::vector<double>& values) {
    append(fchk_records::real_array(label, values));
  }

  // Random coefficients in the written form " -d.ddddddddE-dd", five to a
  // record.  Exponents lean towards E-01..E-03 like real MO coefficients,
  // with a few exact zeros as symmetry produces.
  void random_real_array(std::string_view label, std::int64_t count, rng& gen) {
    array_header(label, 'R', count);
    static constexpr int exponents[16] = {-5, -4, -4, -3, -3, -3, -2, -2,
                                          -2, -2, -1, -1, -1, -1, 0,  1};
    static constexpr auto digit_pairs = [] {
      std::array<char, 200> t{};
      for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
      }
      return t;
    }();
    char rec[81];
    std::int64_t done = 0;
    while (done < count) {
      const int in_record = static_cast<int>(std::min<std::int64_t>(5, count - done));
      for (int k = 0; k < in_record; ++k) {
        char* f = rec + 16 * k;
        const std::uint64_t r = gen.next();
        const bool zero = ((r >> 5) & 127) == 0;
        if (zero) {
          std::memcpy(f, "  0.00000000E+00", 16);
          continue;
        }
        const int e = exponents[(r >> 1) & 15];
        auto mant = static_cast<std::uint32_t>((r >> 20) % 900000000ULL + 100000000ULL);
        f[0] = ' ';
        f[1] = (r & 1) != 0 ? '-' : ' ';
        f[2] = static_cast<char>('0' + mant / 100000000U);
        f[3] = '.';
        std::uint32_t low = mant % 100000000U;
        for (int p = 3; p >= 0; --p) {
          std::memcpy(f + 4 + 2 * p, &digit_pairs[2 * (low % 100U)], 2);
          low /= 100U;
        }
        f[12] = 'E';
        f[13] = e < 0 ? '-' : '+';
        f[14] = '0';
        f[15] = static_cast<char>('0' + (e < 0 ? -e : e));
      }
      rec[16 * in_record] = '\n';
      buf_.append(rec, static_cast<std::size_t>(16 * in_record + 1));
      done += in_record;
      maybe_flush();
    }
  }

 private:
  static constexpr std::size_t buffer_bytes = std::size_t{8} << 20;

  void maybe_flush() {
    if (buf_.size() >= buffer_bytes) {
      flush();
    }
  }
  void flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) {
      throw std::runtime_error("write failed on " + path_.string() + ": " + std::strerror(errno));
    }
    buf_.clear();
  }

  std::FILE* file_;
  fs::path path_;
  std::string buf_;
};

struct file_content {
  std::string title;
  std::int64_t nbasis;
  std::int64_t nindep;
  std::int64_t nalpha;
  std::int64_t nbeta;
  std::int64_t natoms;
  double energy;
  // Real atoms and shells (basis_of) instead of random filler records; then nbasis must be
  // their functions' total.
  const std::vector<bench_atom>* atoms;
  // The filler atoms to write instead of drawing them: the molecule's are its fragments', in
  // list order, so that they meet where the tool looks for them.
  const std::vector<bench_atom>* filler_atoms = nullptr;
};

std::string pad(std::string_view text, std::size_t width) {
  std::string s(text);
  s.resize(std::max(width, s.size()), ' ');
  return s;
}

std::vector<double> orbital_energies(std::int64_t nindep, std::int64_t nocc, rng& gen) {
  std::vector<double> e(static_cast<std::size_t>(nindep));
  for (std::int64_t i = 0; i < nindep; ++i) {
    // A handful of deep core levels, valence up to the HOMO, then virtuals.
    double v = 0;
    if (i < nocc) {
      v = i < nocc / 8 ? gen.uniform(-20.7, -11.0) : gen.uniform(-1.4, -0.25);
    } else {
      v = gen.uniform(0.02, 4.5);
    }
    e[static_cast<std::size_t>(i)] = v;
  }
  std::sort(e.begin(), e.end());
  return e;
}

// The atom and shell records of a file, in the order they are written.
struct atom_records {
  std::vector<std::int64_t> atomic_numbers;
  std::vector<double> nuclear, coords;
  std::vector<std::int64_t> integer_weights;
  std::vector<double> weights;
  std::int64_t nprim = 0;
  std::vector<std::int64_t> shell_types, prims_per_shell, shell_to_atom;
  std::vector<double> exps, contr, pcontr, shell_coords;
  std::vector<bench_atom> filler;  // the filler atoms written (none for real ones)
};

void write_atom_records(fchk_writer& w, const atom_records& r) {
  w.int_array("Atomic numbers", r.atomic_numbers);
  w.real_array("Nuclear charges", r.nuclear);
  w.real_array("Current cartesian coordinates", r.coords);
  w.int_array("Integer atomic weights", r.integer_weights);
  w.real_array("Real atomic weights", r.weights);

  w.int_scalar("Number of contracted shells", static_cast<std::int64_t>(r.shell_types.size()));
  w.int_scalar("Number of primitive shells", r.nprim);
  w.int_scalar("Highest angular momentum", 2);
  w.int_scalar("Largest degree of contraction", 6);
  w.int_array("Shell types", r.shell_types);
  w.int_array("Number of primitives per shell", r.prims_per_shell);
  w.int_array("Shell to atom map", r.shell_to_atom);
  w.real_array("Primitive exponents", r.exps);
  w.real_array("Contraction coefficients", r.contr);
  w.real_array("P(S=P) Contraction coefficients", r.pcontr);
  w.real_array("Coordinates of each shell", r.shell_coords);
}

// Filler atom and shell records: random atoms (or `given` ones), shells that need not add up
// to the basis, so that the tool checks the atoms' elements and positions only.
atom_records random_atoms(std::int64_t natoms, std::int64_t nbasis, rng& small,
                          const std::vector<bench_atom>* given) {
  atom_records r;
  const std::int64_t nshell = std::max<std::int64_t>(1, nbasis / 3);
  r.nprim = nshell * 2 + natoms;
  r.atomic_numbers.resize(static_cast<std::size_t>(natoms));
  r.nuclear.resize(r.atomic_numbers.size());
  r.coords.resize(r.atomic_numbers.size() * 3);
  r.weights.resize(r.atomic_numbers.size());
  static constexpr std::int64_t elements[] = {1, 1, 6, 1, 7, 8, 1, 6};
  static constexpr double masses[] = {0, 1.00782504, 0, 0, 0, 0, 12.0, 14.0030740, 15.9949146};
  r.filler.resize(r.atomic_numbers.size());
  for (std::size_t i = 0; i < r.atomic_numbers.size(); ++i) {
    bench_atom& atom = r.filler[i];
    if (given != nullptr) {
      atom = (*given)[i];
    } else {
      atom.atomic_number = elements[small.next() % std::size(elements)];
      for (double& x : atom.position) x = small.uniform(-12.0, 12.0);
    }
    r.atomic_numbers[i] = atom.atomic_number;
    r.nuclear[i] = static_cast<double>(r.atomic_numbers[i]);
    r.weights[i] = masses[r.atomic_numbers[i]];
    for (std::size_t k = 0; k < 3; ++k) r.coords[3 * i + k] = atom.position[k];
  }
  r.integer_weights.resize(r.weights.size());
  std::transform(r.weights.begin(), r.weights.end(), r.integer_weights.begin(),
                 [](double m) { return static_cast<std::int64_t>(std::lround(m)); });

  r.shell_types.resize(static_cast<std::size_t>(nshell));
  r.prims_per_shell.resize(r.shell_types.size());
  r.shell_to_atom.resize(r.shell_types.size());
  r.shell_coords.resize(r.shell_types.size() * 3);
  for (std::size_t i = 0; i < r.shell_types.size(); ++i) {
    static constexpr std::int64_t types[] = {0, -1, -1, 2};
    r.shell_types[i] = types[i % 4];
    r.prims_per_shell[i] = i % 4 == 0 ? 6 : (i % 4 == 3 ? 1 : 3);
    r.shell_to_atom[i] =
        static_cast<std::int64_t>(i * static_cast<std::size_t>(natoms) / r.shell_types.size()) + 1;
    for (std::size_t k = 0; k < 3; ++k) {
      r.shell_coords[3 * i + k] =
          r.coords[3 * static_cast<std::size_t>(r.shell_to_atom[i] - 1) + k];
    }
  }
  r.exps.resize(static_cast<std::size_t>(r.nprim));
  r.contr.resize(r.exps.size());
  r.pcontr.resize(r.exps.size());
  for (std::size_t i = 0; i < r.exps.size(); ++i) {
    r.exps[i] = std::exp(small.uniform(-2.0, 8.5));
    r.contr[i] = small.uniform(-0.4, 1.1);
    r.pcontr[i] = small.uniform(0.0, 1.0);
  }
  return r;
}

// The records of real atoms: positions as given, each atom's shells from basis_of.
atom_records real_atoms(const std::vector<bench_atom>& atoms) {
  static constexpr double masses[] = {0, 1.00782504, 0, 0, 0, 0, 12.0};
  atom_records r;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const bench_atom& a = atoms[i];
    r.atomic_numbers.push_back(a.atomic_number);
    r.nuclear.push_back(static_cast<double>(a.atomic_number));
    r.coords.insert(r.coords.end(), a.position.begin(), a.position.end());
    r.weights.push_back(masses[a.atomic_number]);
    r.integer_weights.push_back(static_cast<std::int64_t>(std::lround(masses[a.atomic_number])));
    for (const basis_shell& sh : basis_of(a.atomic_number)) {
      r.shell_types.push_back(sh.type);
      r.prims_per_shell.push_back(static_cast<std::int64_t>(sh.exponents.size()));
      r.shell_to_atom.push_back(static_cast<std::int64_t>(i) + 1);
      r.shell_coords.insert(r.shell_coords.end(), a.position.begin(), a.position.end());
      r.exps.insert(r.exps.end(), sh.exponents.begin(), sh.exponents.end());
      r.contr.insert(r.contr.end(), sh.coefficients.begin(), sh.coefficients.end());
      r.pcontr.insert(r.pcontr.end(), sh.p_coefficients.begin(), sh.p_coefficients.end());
      r.nprim += static_cast<std::int64_t>(sh.exponents.size());
    }
  }
  return r;
}

// Returns the filler atoms written (none for real ones).
std::vector<bench_atom> write_fchk(const fs::path& path, const file_content& c, std::uint64_t seed,
                                   bool split_energies) {
  rng small(seed);
  rng bulk(seed ^ 0x5deece66dULL);
  fchk_writer w(path);

  const std::int64_t natoms = c.natoms;

  w.line(c.title);
  w.line(pad("SP", 10) + pad("UHF", 60) + pad("6-31G(d)", 20));
  w.int_scalar("Number of atoms", natoms);
  w.int_array("Info1-9", {7, 6, 0, 0, 0, 110, 6, 18, -502});
  w.int_scalar("Charge", 0);
  w.int_scalar("Multiplicity", std::abs(c.nalpha - c.nbeta) + 1);
  w.int_scalar("Number of electrons", c.nalpha + c.nbeta);
  w.int_scalar("Number of alpha electrons", c.nalpha);
  w.int_scalar("Number of beta electrons", c.nbeta);
  w.int_scalar("Number of basis functions", c.nbasis);
  w.int_scalar("Number of independent functions", c.nindep);
  w.int_scalar("Number of point charges in /Mol/", 0);
  w.int_scalar("Number of translation vectors", 0);

  atom_records records = c.atoms != nullptr ? real_atoms(*c.atoms)
                                            : random_atoms(natoms, c.nbasis, small, c.filler_atoms);
  write_atom_records(w, records);

  w.real_scalar("Virial Ratio", 2.00512345678901);
  w.real_scalar("SCF Energy", c.energy);
  w.real_scalar("Total Energy", c.energy);
  w.real_scalar("RMS Density", 4.71234567890123e-09);
  w.real_array("Alpha Orbital Energies", orbital_energies(c.nindep, c.nalpha, small));
  const auto beta_energies = orbital_energies(c.nindep, c.nbeta, small);
  if (!split_energies) {
    w.real_array("Beta Orbital Energies", beta_energies);
  }
  const std::int64_t ncoef = c.nbasis * c.nindep;
  w.random_real_array("Alpha MO coefficients", ncoef, bulk);
  if (split_energies) {
    w.real_array("Beta Orbital Energies", beta_energies);
  }
  w.random_real_array("Beta MO coefficients", ncoef, bulk);
  w.random_real_array("Total SCF Density", c.nbasis * (c.nbasis + 1) / 2, bulk);
  std::vector<double> mulliken(static_cast<std::size_t>(natoms));
  for (auto& q : mulliken) {
    q = small.uniform(-0.8, 0.5);
  }
  w.real_array("Mulliken Charges", mulliken);
  w.close();
  return records.filler;
}

std::string stamp_text(std::string_view shape, std::uint64_t seed, bool split_energies,
                       std::int64_t interleaved_atoms) {
  std::ostringstream s;
  s << "fragmerge_bench_gen " << generator_version << " shape=" << shape << " seed=" << seed
    << " split_energies=" << (split_energies ? 1 : 0);
  if (interleaved_atoms != default_interleaved_atoms) s << " atoms=" << interleaved_atoms;
  s << '\n';
  return s.str();
}

std::optional<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(int argc, char** argv) {
  std::uint64_t seed = 20240611;
  bool force = false;
  bool split_energies = false;
  std::int64_t interleaved_atoms = default_interleaved_atoms;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--list") {
      for (const auto& s : named_shapes) {
        std::cout << pad(s.name, 10) << s.description << '\n';
      }
      return 0;
    }
    if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<std::uint64_t>(parse_int(argv[++i], "seed"));
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--split-energies") {
      split_energies = true;
    } else if (arg == "--atoms" && i + 1 < argc) {
      interleaved_atoms = parse_int(argv[++i], "atom count");
      if (interleaved_atoms < 1 || interleaved_atoms > 364) {
        throw std::runtime_error("--atoms takes 1 to 364 atoms per fragment");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      throw std::runtime_error("unknown option " + std::string(arg));
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::cerr << "usage: fragmerge_bench_gen [--seed N] [--force] [--split-energies] [--atoms N] "
                 "SHAPE DIR\n"
                 "       fragmerge_bench_gen --list\n";
    return 2;
  }
  const std::string_view shape = positional[0];
  const fs::path dir(positional[1]);
  const auto fragments = shape_fragments(shape, interleaved_atoms);
  const std::string stamp = stamp_text(shape, seed, split_energies, interleaved_atoms);

  if (!force && read_small_file(dir / stamp_name) == stamp) {
    std::cout << dir.string() << ": up to date\n";
    return 0;
  }
  // Drop the stamp first so an interrupted run is never mistaken for a
  // complete one; it is rewritten only after every file is closed.
  fs::create_directories(dir);
  fs::remove(dir / stamp_name);
  fs::remove(dir / "merged.fchk");

  const std::size_t width = std::max<std::size_t>(2, std::to_string(fragments.size()).size());
  std::ofstream mergelist(dir / "mergelist", std::ios::binary);
  // The interleaved shape's atoms: per fragment, and the molecule's, alternating between them.
  std::array<std::vector<bench_atom>, 2> fragment_atoms;
  std::vector<bench_atom> molecule_atoms;
  const bool interleaved = shape == interleaved_shape;
  if (interleaved) {
    fragment_atoms = interleaved_fragment_atoms(seed, interleaved_atoms);
    for (std::size_t k = 0; k < fragment_atoms[0].size(); ++k) {
      molecule_atoms.push_back(fragment_atoms[0][k]);
      molecule_atoms.push_back(fragment_atoms[1][k]);
    }
  }
  file_content mol{"broken-symmetry guess target, bench shape " + std::string(shape),
                   0,
                   0,
                   0,
                   0,
                   0,
                   0.0,
                   interleaved ? &molecule_atoms : nullptr};
  std::vector<bench_atom> filler_atoms;  // the fragments', in list order: the molecule's
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const auto& f = fragments[i];
    // Odd fragments (1-based) keep their spin; even ones are flipped.
    const bool flipped = i % 2 == 1;
    std::string number = std::to_string(i + 1);
    number.insert(0, width - std::min(number.size(), width), '0');
    const std::string name = "frag" + number + ".fchk";
    file_content c{
        "bench fragment " + std::to_string(i + 1) + " of shape " + std::string(shape),
        f.nbasis,
        f.nindep,
        f.nalpha,
        f.nbeta,
        interleaved ? interleaved_atoms : std::max<std::int64_t>(1, f.nbasis / 9),
        -76.0 * static_cast<double>(f.nbasis) / 19.0 - 0.123456789 * static_cast<double>(i),
        interleaved ? &fragment_atoms[i] : nullptr};
    const std::vector<bench_atom> atoms =
        write_fchk(dir / name, c, mix_seed(seed, i + 1, 0), split_energies);
    filler_atoms.insert(filler_atoms.end(), atoms.begin(), atoms.end());
    mergelist << (flipped ? 'b' : 'a') << name << '\n';
    mol.nbasis += f.nbasis;
    mol.nindep += f.nindep;
    mol.nalpha += flipped ? f.nbeta : f.nalpha;
    mol.nbeta += flipped ? f.nalpha : f.nbeta;
    mol.natoms += c.natoms;
    mol.energy += c.energy;
  }
  mergelist << "\nmol.fchk\n";
  mergelist.close();
  if (!mergelist) {
    throw std::runtime_error("cannot write " + (dir / "mergelist").string());
  }
  if (!interleaved) mol.filler_atoms = &filler_atoms;
  write_fchk(dir / "mol.fchk", mol, mix_seed(seed, 0, 1), split_energies);

  std::ofstream(dir / stamp_name, std::ios::binary) << stamp;
  std::cout << dir.string() << ": " << fragments.size() << " fragments, molecule " << mol.nbasis
            << " x " << mol.nindep << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "fragmerge_bench_gen: " << e.what() << '\n';
    return 1;
  }
}
