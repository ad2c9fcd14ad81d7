// YM3812 chip model: 18 operator slots clocked in the die's order, one output frame per
// 72 master cycles. Facts carry their source: [die] reproduced against a gate-level model
// of the die, [doc] datasheet or common programming knowledge, [guess] no evidence either way.
#include "platform/ym3812/ym3812.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "platform/ym3812/registers.h"
#include "platform/ym3812/tables.h"

namespace ym3812 {

namespace {

constexpr int kCyclesPerSlot = 4;
constexpr int kSlotsPerFrame = kOperators;

// Bus timing. A data write to a slot or channel register reaches the slots kWriteLatency
// master cycles after its data cycle starts; the global registers (01-04, 08, BD) are
// seen sooner. Each slot then sees a write the next time it is processed. Fitted to the
// die-model renders: every value in 380..396 (slot and channel registers) and 354..362
// (global registers) reproduces them; these are the middles [die].
constexpr int64_t kWriteLatency = 388;
constexpr int64_t kGlobalWriteLatency = 358;

// Counter states at sample 0 [die, fitted]. The LFO/timer counter has run for the reset
// and a little more; the noise generator has been shifted 56 times from its all-zero
// power-on state; the envelope counter starts at 0 on a non-tick sample.
constexpr uint64_t kLfoAtFrame0 = 3;
constexpr int kNoiseShiftsAtFrame0 = 56;

// Writes closer than the chip's 84-cycle data pacing are spread to it, so every slot sees
// each write at least once (a key-off then key-on always retriggers) and the queue stays
// in time order (84 cycles is more than the latency difference of 30).

enum EgState : uint8_t { kAttack, kDecay, kSustain, kRelease };

// Where an operator's phase input comes from.
enum class Route : uint8_t {
  kFeedback,     // modulator: average of its last two outputs
  kModulated,    // carrier, FM: this sample's modulator output
  kUnmodulated,  // carrier in additive connection, tom-tom
  kHiHat,        // rhythm: synthetic phases from slots 13 and 17 and the noise
  kSnare,
  kCymbal,
};

// A slot's copy of its channel registers (F-number, block, key, FB, CON). Channels 0-2 hand
// it to their modulator one sample after the carrier [die].
struct ChannelView {
  uint16_t fnum = 0;  // 10 bits
  uint8_t block = 0;  // 3 bits
  bool key = false;
  uint8_t feedback = 0;
  bool additive = false;
};

struct Operator {
  // pg_: phase generator
  uint32_t pg_acc = 0;  // 19 bits, 10.9 fixed point
  uint32_t pg_inc = 0;  // with the vibrato applied
  bool pg_vib = false;
  bool pg_vib_next = false;  // VIB reaches the phase generator a sample late, like AM [die]
  // eg_: envelope generator
  uint16_t eg_level = 511;  // 9 bits, 0.1875 dB, 511 = silent
  EgState eg_state = kRelease;
  uint16_t eg_base = 0;  // 4 * TL + KSL attenuation
  bool eg_am = false;
  // TL, KSL and AM reach the envelope output a sample after the slot's other registers
  // [die: AM; guess: TL and KSL go the same way]. Staged here until then.
  uint16_t eg_base_next = 0;
  bool eg_am_next = false;
  bool eg_staged = false;
  uint8_t eg_slx = 0;                // SL, 31 for SL 15
  std::array<uint8_t, 4> eg_rate{};  // effective rate per state, or kEgRateNone
  // output
  const uint16_t* wave = tables::kWave.data();
  Route route = Route::kFeedback;
  uint8_t fb_shift = 0;  // 0 = no feedback
  bool key = false;      // channel key OR drum key
  int16_t out = 0;       // last output (13-bit signed)
  int16_t out_prev = 0;  // the one before
  int16_t mix = 0;       // last output as summed (0 when muted)
  ChannelView view;
};

// Timers, flags and the status byte. Two copies run the same writes: one answers status
// reads whenever the host asks, the other runs with the audio for CSM.
struct Timers {
  std::array<uint8_t, 2> preset{};
  std::array<uint8_t, 2> count{};
  std::array<bool, 2> run{};
  std::array<bool, 2> run_seen{};
  std::array<bool, 2> mask{};
  std::array<bool, 2> flag{};

  void Write(uint8_t reg, uint8_t value) {
    if (reg == 0x02 || reg == 0x03) {
      preset[reg - 2] = value;  // takes effect at the next reload [die]
      return;
    }
    if (value & 0x80) {  // IRQ reset: the rest of the byte is ignored [die]
      flag = {false, false};
      return;
    }
    mask = {(value & 0x40) != 0, (value & 0x20) != 0};
    run = {(value & 0x01) != 0, (value & 0x02) != 0};
    for (int i = 0; i < 2; ++i) {
      if (mask[i]) flag[i] = false;  // a masked flag reads 0 and stays 0 [die]
    }
  }

  // One sample at counter value t. Timer 1 ticks every 4 samples, timer 2 every 16, from
  // a shared free-running prescaler [die]. Returns true when timer 1 overflowed or started
  // (the CSM key-on sources) [die].
  bool Clock(uint64_t t) {
    bool t1_event = false;
    for (int i = 0; i < 2; ++i) {
      const bool tick = i == 0 ? (t & 3) == 0 : (t & 15) == 0;  // [guess] tick phase
      if (run[i] && !run_seen[i]) {
        count[i] = preset[i];  // start edge loads the preset [die]
        if (i == 0) t1_event = true;
      } else if (run[i] && tick) {
        if (++count[i] == 0) {  // passed 255
          count[i] = preset[i];
          if (!mask[i]) flag[i] = true;
          if (i == 0) t1_event = true;
        }
      }
      run_seen[i] = run[i];
    }
    return t1_event;
  }

  uint8_t Status() const {
    uint8_t s = 0;
    if (flag[0]) s |= 0x40;
    if (flag[1]) s |= 0x20;
    if (s) s |= 0x80;
    // Bits 2..1 read as 1 on the YM3812 [doc: real chips; the die model leaves them
    // undriven]; software uses them to tell it from an OPL3.
    return s | 0x06;
  }
};

struct PendingWrite {
  uint64_t tick;   // slot tick at which the write is applied (before that slot runs)
  uint64_t cycle;  // effective master-clock time, for the status timers
  uint8_t reg;
  uint8_t value;
};

// FIFO that only allocates while it grows past its largest size so far.
class WriteQueue {
 public:
  WriteQueue() { items_.reserve(1024); }
  bool empty() const { return head_ == items_.size(); }
  const PendingWrite& front() const { return items_[head_]; }
  void pop() {
    if (++head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    }
  }
  void push(const PendingWrite& w) {
    if (head_ > 0 && items_.size() == items_.capacity()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.push_back(w);
  }
  void clear() {
    items_.clear();
    head_ = 0;
  }

 private:
  std::vector<PendingWrite> items_;
  std::size_t head_ = 0;
};

// Drum key bit (register BD) of each slot in rhythm mode, 0 for none.
constexpr std::array<uint8_t, kOperators> kDrumKeyOfSlot = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};

}  // namespace

struct Chip::State {
  uint32_t clock;

  Registers regs;
  std::array<Operator, kOperators> op;

  // Global counters
  uint64_t frame = 0;        // index of the next frame to generate
  uint64_t lfo_counter = 0;  // free-running sample counter: LFOs and timer prescaler
  int am_position = 0;       // tremolo 0..209
  int am_att = 0;            // this sample's tremolo attenuation
  int pm_position = 0;       // vibrato 0..7
  uint32_t eg_counter = 0;   // global envelope counter E
  bool eg_tick = false;
  const uint8_t* eg_steps = nullptr;  // step size per effective rate, this sample
  uint32_t noise = 0;                 // 23-bit LFSR, bit 0 = next output
  uint16_t rhythm_hh_phase = 0;       // slot 13's phase this sample (h bits)
  uint16_t rhythm_tc_phase = 0;       // slot 17's phase, refreshed while rhythm is on
  std::array<int16_t, 3> late_mix{};  // carriers of channels 6-8 enter the sum a sample late
  bool csm_key = false;               // CSM key-on for this frame

  // Bus
  uint8_t address = 0;
  uint64_t last_access_cycle = 0;
  int64_t last_data_cycle = 0;
  bool any_write = false;
  WriteQueue writes;

  // Channel registers written but not yet taken over by the slots.
  std::array<bool, kChannels> channel_dirty{};
  std::array<bool, 3> modulator_pending{};  // channels 0-2: copy carrier view next
  int pending_updates = 0;

  Timers audio_timers;
  Timers status_timers;
  uint64_t status_frame = 0;  // frames the status timers have been clocked for
  uint64_t status_lfo = 0;
  std::vector<PendingWrite> status_writes;

  explicit State(uint32_t c) : clock(c) { status_writes.reserve(64); }

  void PowerOn();
  void Apply(uint8_t reg, uint8_t value);
  void CommitChannel(int ch);
  void UpdateOperator(int opnum);
  void UpdateKeys();
  void UpdateRoutes();
  void UpdateVibrato();
  void PrepareFrame();
  void ClockSlot(int s);
  void FinishFrame(int16_t* out, int16_t* predac);
  void ClockFrame(int16_t* out, int16_t* predac);
  void AdvanceStatusTimers(uint64_t cycle);
};

void Chip::State::PowerOn() {
  regs = Registers{};
  op = {};
  pending_updates = 0;
  for (int s = 0; s < kOperators; ++s) {
    UpdateOperator(s);
    op[s].eg_base = op[s].eg_base_next;
    op[s].eg_am = op[s].eg_am_next;
    op[s].pg_vib = op[s].pg_vib_next;
    op[s].eg_staged = false;
    UpdateOperator(s);
  }
  UpdateRoutes();
  UpdateKeys();
  frame = 0;
  // The LFO/timer counter and the noise generator start from zero at power-on and keep
  // running while the reset pin is low; the envelope counter is held at 0 [die].
  lfo_counter = kLfoAtFrame0;
  am_position = static_cast<int>(((static_cast<int64_t>(lfo_counter) - 1) >> 6) % 210);
  if (am_position < 0) am_position += 210;
  pm_position = static_cast<int>((lfo_counter >> 10) & 7);
  eg_counter = 0;
  eg_tick = false;
  noise = 0;
  for (int i = 0; i < kNoiseShiftsAtFrame0; ++i) {
    const uint32_t bit = ((noise ^ (noise >> 14)) & 1) | (noise == 0 ? 1 : 0);
    noise = (noise >> 1) | (bit << 22);
  }
  rhythm_hh_phase = 0;
  rhythm_tc_phase = 0;
  late_mix = {};
  csm_key = false;
  address = 0;
  last_access_cycle = 0;
  last_data_cycle = 0;
  any_write = false;
  writes.clear();
  channel_dirty = {};
  modulator_pending = {};
  pending_updates = 0;
  audio_timers = Timers{};
  status_timers = Timers{};
  status_frame = 0;
  status_lfo = lfo_counter;
  status_writes.clear();
}

// ---- Register writes ----------------------------------------------------------------------

void Chip::State::Apply(uint8_t reg, uint8_t value) {
  switch (KindOf(reg)) {
    case RegisterKind::kNone:
      return;  // no function on the die [die]
    case RegisterKind::kTest: {
      // Only WSE is modelled; the other test bits are never set by music software.
      regs.raw[reg] = value;
      return;
    }
    case RegisterKind::kTimer:
      regs.raw[reg] = value;
      audio_timers.Write(reg, value);
      return;
    case RegisterKind::kMode: {
      const bool nts_changed = ((regs.raw[reg] ^ value) & 0x40) != 0;
      regs.raw[reg] = value;
      if (nts_changed) {
        for (int s = 0; s < kOperators; ++s) UpdateOperator(s);
      }
      return;
    }
    case RegisterKind::kRhythm: {
      const uint8_t old = regs.raw[reg];
      regs.raw[reg] = value;
      if ((old ^ value) & 0x20) UpdateRoutes();
      if ((old ^ value) & 0x40) UpdateVibrato();
      UpdateKeys();
      return;
    }
    case RegisterKind::kOperator: {
      // E0-F5 only take a write while WSE is set; the waveform is kept when WSE is
      // cleared later [die].
      if ((reg & 0xE0) == 0xE0 && !regs.WaveformSelectEnable()) return;
      regs.raw[reg] = value;
      UpdateOperator(OperatorFromOffset(reg & 0x1F));
      return;
    }
    case RegisterKind::kChannel: {
      regs.raw[reg] = value;
      const int ch = reg & 0x0F;
      if (!channel_dirty[ch]) {
        channel_dirty[ch] = true;
        ++pending_updates;
      }
      return;
    }
  }
}

// The slots take over a channel's registers: both operators in the same sample, except
// that the modulators of channels 0-2 follow one sample after their carrier [die].
void Chip::State::CommitChannel(int ch) {
  ChannelView v;
  v.fnum = static_cast<uint16_t>(regs.FNumber(ch));
  v.block = static_cast<uint8_t>(regs.Block(ch));
  v.key = regs.KeyOn(ch);
  v.feedback = static_cast<uint8_t>(regs.Feedback(ch));
  v.additive = regs.Additive(ch);
  const int car = CarrierOf(ch);
  op[car].view = v;
  UpdateOperator(car);
  if (ch < 3) {
    if (!modulator_pending[ch]) {
      modulator_pending[ch] = true;
      ++pending_updates;
    }
  } else {
    op[ModulatorOf(ch)].view = v;
    UpdateOperator(ModulatorOf(ch));
  }
  UpdateRoutes();
  UpdateKeys();
}

void Chip::State::UpdateKeys() {
  const bool rhythm = regs.RhythmMode();
  const uint8_t drums = regs.DrumKeys();
  for (int s = 0; s < kOperators; ++s) {
    op[s].key = op[s].view.key || (rhythm && (drums & kDrumKeyOfSlot[s]));
  }
}

void Chip::State::UpdateRoutes() {
  for (int s = 0; s < kOperators; ++s) {
    Operator& o = op[s];
    if (!IsCarrier(s)) {
      o.route = Route::kFeedback;
    } else {
      o.route = o.view.additive ? Route::kUnmodulated : Route::kModulated;
    }
  }
  if (regs.RhythmMode()) {
    // Bass drum (12, 15) stays a normal FM pair.
    op[13].route = Route::kHiHat;
    op[14].route = Route::kUnmodulated;  // tom-tom: no feedback
    op[16].route = Route::kSnare;
    op[17].route = Route::kCymbal;
  }
}

void Chip::State::UpdateVibrato() {
  for (int s = 0; s < kOperators; ++s) {
    if (op[s].pg_vib) UpdateOperator(s);
  }
}

// Refills the derived values of one operator from its registers and its channel view.
void Chip::State::UpdateOperator(int opnum) {
  Operator& o = op[opnum];
  const int opoffs = OperatorOffset(opnum);
  const ChannelView& v = o.view;

  // Phase increment: ((F << B) >> 1) * MT >> 1 [die]. Vibrato moves F by d every 1024
  // samples: 0, d/2, d, d/2, 0, -d/2, -d, -d/2 with d = F >> 7, halved for DV = 0 [die].
  int fnum = v.fnum;
  o.pg_vib_next = regs.Vibrato(opoffs);
  if (o.pg_vib) {
    const int r = (fnum >> 7) & 7;
    int d = (pm_position & 1) ? (r >> 1) : ((pm_position & 3) == 2 ? r : 0);
    if (!regs.VibratoDepth()) d >>= 1;
    fnum = pm_position < 4 ? fnum + d : fnum - d;  // not wrapped to 10 bits [die]
  }
  const uint32_t mt = tables::kMultipleTimes2[regs.Multiple(opoffs)];
  o.pg_inc = ((((static_cast<uint32_t>(fnum) << v.block) >> 1) * mt) >> 1);

  // Key-scale rate: F bit 9, or bit 8 with NTS [die; opposite of some manual texts].
  const int ns = regs.NoteSelect() ? (v.fnum >> 8) & 1 : (v.fnum >> 9) & 1;
  const int ksv = (v.block << 1) | ns;
  const int ks = regs.KeyScaleRate(opoffs) ? ksv : ksv >> 2;
  auto effective = [ks](int rate) -> uint8_t {
    if (rate == 0) return tables::kEgRateNone;  // never moves, whatever the scaling
    const int eff = 4 * rate + ks;
    return static_cast<uint8_t>(eff >= 60 ? 60 + (eff & 3) : eff);
  };
  o.eg_rate[kAttack] = effective(regs.AttackRate(opoffs));
  o.eg_rate[kDecay] = effective(regs.DecayRate(opoffs));
  o.eg_rate[kRelease] = effective(regs.ReleaseRate(opoffs));
  o.eg_rate[kSustain] = regs.Sustained(opoffs) ? tables::kEgRateNone : o.eg_rate[kRelease];
  const int sl = regs.SustainLevel(opoffs);
  o.eg_slx = static_cast<uint8_t>(sl == 15 ? 31 : sl);

  // Key-scale level: 4 * ROM[F >> 6] - 32 * (8 - B), at 3, 1.5 or 6 dB/oct for field 1, 2, 3.
  const int ksl_base = std::max(0, 4 * tables::kKeyScaleLevel[v.fnum >> 6] - 32 * (8 - v.block));
  static constexpr int kKslShift[4] = {8, 1, 2, 0};  // field 0: shifted out entirely
  const int ksl = ksl_base >> kKslShift[regs.KeyScaleLevel(opoffs)];
  o.eg_base_next = static_cast<uint16_t>(4 * regs.TotalLevel(opoffs) + ksl);
  o.eg_am_next = regs.Tremolo(opoffs);
  if (!o.eg_staged &&
      (o.eg_base_next != o.eg_base || o.eg_am_next != o.eg_am || o.pg_vib_next != o.pg_vib)) {
    o.eg_staged = true;
    ++pending_updates;
  }

  o.wave = tables::kWave.data() + 1024 * regs.Waveform(opoffs);
  o.fb_shift = static_cast<uint8_t>(v.feedback ? 9 - v.feedback : 0);
}

// ---- One frame ----------------------------------------------------------------------------

void Chip::State::PrepareFrame() {
  // Tremolo: triangle 0..105..1 over 210 positions, 1 dB or 4.8 dB deep [die].
  const int v = am_position < 105 ? am_position : 210 - am_position;
  am_att = regs.TremoloDepth() ? v >> 2 : v >> 4;
  // Envelope clock: z = 1 + lowest set bit of E's low 13 bits, e2 = E & 3 [die].
  const uint32_t low = eg_counter & 0x1FFF;
  const int z = low ? std::countr_zero(low) + 1 : 0;
  eg_steps =
      tables::kEgStepTable.data() +
      tables::EgClockIndex(eg_tick, z, static_cast<int>(eg_counter & 3)) * tables::kEgRateSlots;
}

inline void Chip::State::ClockSlot(int s) {
  Operator& o = op[s];
  const bool key = o.key || csm_key;
  const bool key_on_event = key && o.eg_state == kRelease;  // level-detected [die]

  // Envelope: this sample's output comes from the level before the step [die].
  int level = o.eg_level;
  int g = level + o.eg_base + (o.eg_am ? am_att : 0);
  if (g > 511) g = 511;
  const bool silent = (level & 0x1F8) == 0x1F8;
  const bool muted = silent && o.eg_state != kAttack && !key_on_event;

  if (key_on_event) {
    const int ar = o.eg_rate[kAttack];
    if (ar >= 60 && ar < tables::kEgRateNone) level = 0;  // instant attack [die]
    o.eg_state = kAttack;
  } else {
    if (silent && o.eg_state != kAttack) level = 511;
    const int rate = o.eg_rate[o.eg_state];
    const int step = eg_steps[rate];
    switch (o.eg_state) {
      case kAttack:
        if (level == 0) {
          o.eg_state = kDecay;
        } else if (key && step && rate < 60) {
          level += (~level) >> (4 - step);  // exponential approach [die]
        }
        break;
      case kDecay:
        if ((level >> 4) == o.eg_slx) {  // exact equality [die]
          o.eg_state = kSustain;
          break;
        }
        [[fallthrough]];
      default:
        if (!silent && step) level += 1 << (step - 1);
        break;
    }
  }
  if (!key) o.eg_state = kRelease;
  o.eg_level = static_cast<uint16_t>(level);

  // Phase: the accumulator before this sample's increment is used; a key-on clears it
  // first [die].
  const uint32_t phase = o.pg_acc >> 9;
  if (key_on_event) o.pg_acc = 0;
  o.pg_acc = (o.pg_acc + o.pg_inc) & 0x7FFFF;

  uint32_t p = phase;
  switch (o.route) {
    case Route::kFeedback:
      p = phase + (o.fb_shift ? static_cast<uint32_t>((o.out + o.out_prev) >> o.fb_shift) : 0);
      break;
    case Route::kModulated:
      p = phase + static_cast<uint32_t>(op[s - 3].out);
      break;
    case Route::kUnmodulated:
      p = phase;
      break;
    case Route::kHiHat: {
      const uint32_t h = phase, t = rhythm_tc_phase;
      const uint32_t x =
          (((h >> 2) ^ (h >> 7)) | ((h >> 3) ^ (t >> 5)) | ((t >> 3) ^ (t >> 5))) & 1;
      const uint32_t n = (noise >> 13) & 1;
      p = (x << 9) | ((x ^ n) ? 0x0D0 : 0x034);
      break;
    }
    case Route::kSnare: {
      const uint32_t h8 = (rhythm_hh_phase >> 8) & 1;
      const uint32_t n = (noise >> 16) & 1;
      p = (h8 << 9) | ((h8 ^ n) << 8);
      break;
    }
    case Route::kCymbal: {
      rhythm_tc_phase = static_cast<uint16_t>(phase);
      const uint32_t h = rhythm_hh_phase, t = phase;
      const uint32_t x =
          (((h >> 2) ^ (h >> 7)) | ((h >> 3) ^ (t >> 5)) | ((t >> 3) ^ (t >> 5))) & 1;
      p = (x << 9) | 0x100;
      break;
    }
  }
  if (s == 13) rhythm_hh_phase = static_cast<uint16_t>(phase);

  // Operator output: attenuation = logsin + 8 * envelope, through 2^-x; negative half as
  // the one's complement (-M - 1) [die].
  const uint16_t w = o.wave[p & 1023];
  int a = (w & 0x1FFF) + (g << 3);
  if (a > tables::kSilentAttenuation) a = tables::kSilentAttenuation;
  int out = tables::kExpShift[a];
  if (w & tables::kNegative) out = ~out;
  o.out_prev = o.out;
  o.out = static_cast<int16_t>(out);
  o.mix = muted ? int16_t{0} : o.out;  // silent operators add nothing [die]
}

void Chip::State::FinishFrame(int16_t* out, int16_t* predac) {
  // Output sum [die]: carriers of channels 6-8 a sample late; rhythm voices doubled.
  int sum = 0;
  for (int ch = 0; ch < 6; ++ch) {
    const Operator& car = op[CarrierOf(ch)];
    sum += car.mix;
    if (car.view.additive) sum += op[ModulatorOf(ch)].mix;
  }
  if (!regs.RhythmMode()) {
    for (int ch = 6; ch < 9; ++ch) {
      const Operator& car = op[CarrierOf(ch)];
      sum += late_mix[ch - 6];
      if (car.view.additive) sum += op[ModulatorOf(ch)].mix;
    }
  } else {
    sum += 2 * (late_mix[0] + op[13].mix + op[14].mix + late_mix[1] + late_mix[2]);
  }
  late_mix = {op[15].mix, op[16].mix, op[17].mix};
  const int16_t clamped = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  *out = DacOutput(clamped);
  if (predac) *predac = clamped;

  // Noise: 18 shifts of x^23 + x^14 + 1 per sample, in two 9-bit chunks [die].
  {
    const uint64_t n = noise;
    const uint64_t a = (n ^ (n >> 14)) & 0x1FF;
    const uint64_t b = ((n >> 9) ^ a) & 0x1FF;
    noise = static_cast<uint32_t>(((n | (a << 23) | (b << 32)) >> 18) & 0x7FFFFF);
  }

  // CSM: a timer-1 overflow keys every operator on for the next sample [die].
  const bool t1_event = audio_timers.Clock(lfo_counter);
  csm_key = t1_event && regs.CsmMode();

  ++lfo_counter;
  if ((lfo_counter & 63) == 1) am_position = am_position == 209 ? 0 : am_position + 1;
  const int pm = static_cast<int>((lfo_counter >> 10) & 7);
  if (pm != pm_position) {
    pm_position = pm;
    UpdateVibrato();
  }
  if (eg_tick) ++eg_counter;
  eg_tick = !eg_tick;
  ++frame;
}

void Chip::State::ClockFrame(int16_t* out, int16_t* predac) {
  PrepareFrame();
  const uint64_t base = frame * kSlotsPerFrame;
  const bool busy = pending_updates > 0 || (!writes.empty() && writes.front().tick < base + 18);
  if (!busy) {
    for (int s = 0; s < kSlotsPerFrame; ++s) ClockSlot(s);
  } else {
    for (int s = 0; s < kSlotsPerFrame; ++s) {
      while (!writes.empty() && writes.front().tick <= base + s) {
        Apply(writes.front().reg, writes.front().value);
        writes.pop();
      }
      if (pending_updates > 0) {
        // The read point of a channel's registers: its carrier for channels 0-2, its
        // modulator for 3-8 [die].
        const int ch = ChannelOfOperator(s);
        const bool read_point = ch < 3 ? IsCarrier(s) : !IsCarrier(s);
        if (read_point && channel_dirty[ch]) {
          channel_dirty[ch] = false;
          --pending_updates;
          CommitChannel(ch);
        }
      }
      ClockSlot(s);
      if (op[s].eg_staged) {
        op[s].eg_base = op[s].eg_base_next;
        op[s].eg_am = op[s].eg_am_next;
        op[s].eg_staged = false;
        --pending_updates;
        if (op[s].pg_vib != op[s].pg_vib_next) {
          op[s].pg_vib = op[s].pg_vib_next;
          UpdateOperator(s);
        }
      }
      if (pending_updates > 0 && s >= 3 && s < 6 && modulator_pending[s - 3]) {
        const int ch = s - 3;
        modulator_pending[ch] = false;
        --pending_updates;
        op[ModulatorOf(ch)].view = op[s].view;
        UpdateOperator(ModulatorOf(ch));
        UpdateRoutes();
        UpdateKeys();
      }
    }
  }
  FinishFrame(out, predac);
}

// ---- Status timers ------------------------------------------------------------------------

void Chip::State::AdvanceStatusTimers(uint64_t cycle) {
  std::size_t next = 0;
  while (true) {
    const uint64_t frame_end = kResetCycles + (status_frame + 1) * kCyclesPerSample;
    const uint64_t end_tick = (status_frame + 1) * kSlotsPerFrame;
    const bool frame_done = frame_end <= cycle;
    // Writes before this frame's timer step (or, for the frame in progress, up to `cycle`).
    while (next < status_writes.size() && (frame_done ? status_writes[next].tick < end_tick
                                                      : status_writes[next].cycle <= cycle)) {
      status_timers.Write(status_writes[next].reg, status_writes[next].value);
      ++next;
    }
    if (!frame_done) break;
    if (next == status_writes.size() && !status_timers.run[0] && !status_timers.run[1] &&
        status_timers.run_seen == status_timers.run) {
      // Stopped timers: jump to the frame in progress.
      const uint64_t frames = (cycle - kResetCycles) / kCyclesPerSample;
      status_lfo += frames - status_frame;
      status_frame = frames;
      break;
    }
    status_timers.Clock(status_lfo);
    ++status_lfo;
    ++status_frame;
  }
  status_writes.erase(status_writes.begin(),
                      status_writes.begin() + static_cast<std::ptrdiff_t>(next));
}

// ---- Public interface ---------------------------------------------------------------------

Chip::Chip(uint32_t clock_hz) : state_(std::make_unique<State>(clock_hz)) {
  state_->PowerOn();
}
Chip::~Chip() = default;
uint32_t Chip::ClockHz() const {
  return state_->clock;
}
double Chip::SampleRate() const {
  return state_->clock / static_cast<double>(kCyclesPerSample);
}
void Chip::Reset() {
  state_->PowerOn();
}

void Chip::WriteAddress(uint64_t cycle, uint8_t value) {
  State& st = *state_;
  st.last_access_cycle = std::max(st.last_access_cycle, cycle);
  st.address = value;
}

void Chip::WriteData(uint64_t cycle, uint8_t value) {
  State& st = *state_;
  cycle = std::max(st.last_access_cycle, cycle);
  st.last_access_cycle = cycle;
  const uint8_t reg = st.address;
  const RegisterKind kind = KindOf(reg);
  if (kind == RegisterKind::kNone) return;

  const bool global = kind == RegisterKind::kTest || kind == RegisterKind::kTimer ||
                      kind == RegisterKind::kMode || kind == RegisterKind::kRhythm;
  const int64_t latency = global ? kGlobalWriteLatency : kWriteLatency;
  // A write already due lands as soon as possible; then writes keep the chip's pacing.
  int64_t data = static_cast<int64_t>(cycle);
  data = std::max(data, static_cast<int64_t>(kResetCycles + st.frame * kCyclesPerSample) - latency);
  if (st.any_write) data = std::max(data, st.last_data_cycle + kDataToNextCycles);
  st.last_data_cycle = data;
  st.any_write = true;
  const int64_t eff = std::max<int64_t>(0, data + latency - kResetCycles);
  const uint64_t tick = static_cast<uint64_t>((eff + kCyclesPerSlot - 1) / kCyclesPerSlot);
  const uint64_t eff_cycle = kResetCycles + tick * kCyclesPerSlot;
  st.writes.push({tick, eff_cycle, reg, value});
  if (kind == RegisterKind::kTimer) st.status_writes.push_back({tick, eff_cycle, reg, value});
}

void Chip::Write(uint64_t cycle, uint8_t reg, uint8_t value) {
  WriteAddress(cycle, reg);
  WriteData(cycle + 17, value);
}

uint8_t Chip::ReadStatus(uint64_t cycle) {
  State& st = *state_;
  cycle = std::max(st.last_access_cycle, cycle);
  st.last_access_cycle = cycle;
  st.AdvanceStatusTimers(cycle);
  return st.status_timers.Status();
}

void Chip::Generate(int16_t* out, std::size_t n, int16_t* predac) {
  State& st = *state_;
  for (std::size_t i = 0; i < n; ++i) st.ClockFrame(out + i, predac ? predac + i : nullptr);
}

uint64_t Chip::CurrentCycle() const {
  return kResetCycles + state_->frame * kCyclesPerSample;
}

OperatorProbe Chip::Probe(int opnum) const {
  const Operator& o = state_->op[static_cast<std::size_t>(opnum)];
  return {o.eg_level, static_cast<EnvelopeState>(o.eg_state), o.pg_acc, o.pg_inc, o.out};
}

int16_t DacOutput(int16_t sum) {
  // Exponent e = 1..7 from the magnitude; the mantissa keeps 10 bits [die].
  const int v = sum;
  const unsigned w = static_cast<unsigned>(v >= 0 ? v : ~v);
  const int shift = std::max(0, static_cast<int>(std::bit_width(w)) - 9);
  return static_cast<int16_t>((v >> shift) * (1 << shift));
}

}  // namespace ym3812
