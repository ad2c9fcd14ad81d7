// YM3812 chip model: 18 operator slots clocked in the die's order, one output frame per
// 72 master cycles. Facts carry their source: [die] reproduced against a gate-level model
// of the die, [doc] datasheet or common programming knowledge, [guess] no evidence either way.
//
// Two ways through a frame give the same result. Frames in which a register write lands
// run slot by slot in the die's order, so each write reaches each slot where the chip
// would see it. Runs of frames without writes are rendered channel by channel over a
// block of samples, with the chip-wide counters worked out beforehand.
#include "platform/ym3812/ym3812.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "platform/ym3812/registers.h"
#include "platform/ym3812/tables.h"
#include "platform/ym3812/timers.h"

namespace ym3812 {

namespace {

constexpr int kCyclesPerSlot = 4;
constexpr int kSlotsPerFrame = kOperators;

// Bus timing. A data write to a slot or channel register reaches the slots kWriteLatency
// master cycles after its data cycle starts; the global registers (01-04, 08, BD) are
// seen sooner. Each slot then sees a write the next time it is processed. Fitted to the
// die-model renders: every value in 380..396 (slot and channel registers) and 354..362
// (global registers) reproduces them; these are the middles [die].
// QUESTION: about 5 samples is long for a register file; part of it is probably the
// pipeline from the slots to the output word. The renders cannot tell the two apart, so
// the audio treats all of it as latency, and the status timers (which the host reads)
// take their writes at the data cycle instead.
constexpr int64_t kWriteLatency = 388;
constexpr int64_t kGlobalWriteLatency = 358;

// Writes closer than the chip's 84-cycle data pacing are spread to it, so every slot sees
// each write at least once (a key-off then key-on always retriggers) and the queue stays
// in time order (84 cycles is more than the latency difference of 30).

// Counter states at sample 0 [die, fitted]. The LFO/timer counter has run for the reset
// and a little more; the noise generator has been shifted 56 times from its all-zero
// power-on state; the envelope counter starts at 0 on a non-tick sample.
constexpr uint64_t kLfoAtFrame0 = 3;
constexpr int kNoiseShiftsAtFrame0 = 56;

// Samples per channel-wise block. Blocks also end where the tremolo (every 64 samples) or
// the vibrato steps, so both are constant within one.
constexpr int kBlock = 64;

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

// A slot's copy of its channel registers. Channels 0-2 hand it to their modulator one
// sample after the carrier [die].
struct ChannelView {
  uint16_t fnum = 0;  // 10 bits
  uint8_t block = 0;  // 3 bits
  bool key = false;
  uint8_t feedback = 0;
  bool additive = false;
};

struct Operator {
  // pg_: phase generator
  uint32_t pg_acc = 0;               // 19 bits, 10.9 fixed point
  std::array<uint32_t, 8> pg_inc{};  // increment per vibrato position (all equal without VIB)
  bool pg_vib = false;
  bool pg_vib_next = false;  // VIB reaches the phase generator a sample late, like AM [die]
  // eg_: envelope generator
  uint16_t eg_level = 511;  // 9 bits, 0.1875 dB, 511 = silent
  EgState eg_state = kRelease;
  uint16_t eg_base = 0;  // 4 * TL + KSL attenuation
  bool eg_am = false;
  // TL, KSL and AM reach the envelope output a sample after the slot's other registers
  // [die: AM; guess: TL and KSL, which are summed with it, go the same way].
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
  int16_t out_prev = 0;  // the one before (kept for modulators, which feed back)
  int16_t mix = 0;       // last output as summed (0 when muted)
  ChannelView view;
};

// Chip-wide values one sample sees.
struct FrameGlobals {
  const uint8_t* eg_steps;  // step size per effective rate
  uint16_t am_att;          // tremolo attenuation
  uint8_t pm;               // vibrato position 0..7
  bool csm_key;             // CSM key-on for every operator
  uint32_t noise;           // noise register at the start of the sample
};

struct PendingWrite {
  uint64_t tick;   // slot tick (frame * 18 + slot) before which the write is applied
  uint64_t cycle;  // status timers: the data cycle (unused in the audio queue)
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
    if (++head_ == items_.size()) clear();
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

#define YM_INLINE inline __attribute__((always_inline))

struct EnvelopeOut {
  int g;              // envelope output 0..511 used this sample
  bool key_on_event;  // the note (re)starts this sample
  bool muted;         // silent: the operator adds nothing to the sum
};

// One envelope step [die]. The output comes from the level before the step.
YM_INLINE EnvelopeOut ClockEnvelope(Operator& o, bool key, const FrameGlobals& fg) {
  const bool key_on_event = key && o.eg_state == kRelease;  // level-detected
  int level = o.eg_level;
  int g = level + o.eg_base + (o.eg_am ? fg.am_att : 0);
  if (g > 511) g = 511;
  const bool silent = (level & 0x1F8) == 0x1F8;  // L >= 504, about 94.5 dB
  const bool muted = silent && o.eg_state != kAttack && !key_on_event;

  if (key_on_event) {
    const int ar = o.eg_rate[kAttack];
    if (ar >= 60 && ar < tables::kEgRateNone) level = 0;  // instant attack
    o.eg_state = kAttack;
  } else {
    if (silent && o.eg_state != kAttack) level = 511;
    const int rate = o.eg_rate[o.eg_state];
    const int step = fg.eg_steps[rate];
    switch (o.eg_state) {
      case kAttack:
        if (level == 0) {
          o.eg_state = kDecay;
        } else if (key && step && rate < 60) {  // stalls if AR became 15 after the key-on
          level += (~level) >> (4 - step);      // L -= ceil((L + 1) / 2^(4 - s))
        }
        break;
      case kDecay:
        if ((level >> 4) == o.eg_slx) {  // exact equality: a raised SL is passed by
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
  return {g, key_on_event, muted};
}

// Advances the phase; returns the 10-bit phase used this sample (before the increment).
// A key-on clears the accumulator first [die].
YM_INLINE uint32_t ClockPhase(Operator& o, bool key_on_event, int pm) {
  const uint32_t phase = o.pg_acc >> 9;
  if (key_on_event) o.pg_acc = 0;
  o.pg_acc = (o.pg_acc + o.pg_inc[pm]) & 0x7FFFF;
  return phase;
}

// Operator output for phase p (mod 1024) and envelope g: attenuation = logsin + 8 * g
// through 2^-x; the negative half as the one's complement, -M - 1 [die].
YM_INLINE int16_t OperatorOutput(const uint16_t* wave, uint32_t p, int g) {
  return tables::kOutput[wave[p & 1023] + (g << 3)];
}

YM_INLINE void StoreOutput(Operator& o, int16_t out, bool muted) {
  o.out_prev = o.out;
  o.out = out;
  o.mix = muted ? int16_t{0} : out;  // silent operators add nothing [die]
}

YM_INLINE int FeedbackInput(const Operator& o) {
  // (o1 + o2) >> (9 - FB): the average of the last two outputs scaled by 2^(FB - 8) [die].
  return o.fb_shift ? (o.out + o.out_prev) >> o.fb_shift : 0;
}

// Cymbal and hi-hat share one phase term of slot 13 (h) and slot 17 (t) bits [die].
YM_INLINE uint32_t RhythmX(uint32_t h, uint32_t t) {
  return (((h >> 2) ^ (h >> 7)) | ((h >> 3) ^ (t >> 5)) | ((t >> 3) ^ (t >> 5))) & 1;
}

}  // namespace

struct Chip::State {
  uint32_t clock;

  Registers regs;
  std::array<Operator, kOperators> op;

  // Chip-wide counters
  uint64_t frame = 0;        // index of the next frame to generate
  uint64_t lfo_counter = 0;  // free-running sample counter: LFOs and timer prescaler
  int am_position = 0;       // tremolo 0..209
  int pm_position = 0;       // vibrato 0..7
  uint32_t eg_counter = 0;   // envelope counter E
  bool eg_tick = false;
  uint32_t noise = 0;                 // 23-bit LFSR, bit 0 = next output
  uint64_t noise_lag = 0;             // samples of shifting not applied to `noise` yet
  bool csm_key = false;               // CSM key-on for the next frame
  uint16_t rhythm_hh_phase = 0;       // slot 13's phase this sample (h bits)
  uint16_t rhythm_tc_phase = 0;       // slot 17's phase, refreshed while rhythm is on
  std::array<int16_t, 3> late_mix{};  // carriers of channels 6-8 enter the sum a sample late
  FrameGlobals cur{};                 // the frame being clocked slot by slot

  // Bus
  uint8_t address = 0;
  uint64_t last_access_cycle = 0;
  int64_t last_data_cycle = 0;
  bool any_write = false;
  WriteQueue writes;

  // Register changes the slots have not taken over yet (they force slot-by-slot frames).
  std::array<bool, kChannels> channel_dirty{};
  std::array<bool, 3> modulator_pending{};  // channels 0-2: modulator copies the carrier
  int pending_updates = 0;
  bool slot_by_slot = false;  // test switch: no channel-wise blocks

  Timers audio_timers;   // runs with the audio, for CSM
  Timers status_timers;  // runs with the host's status reads
  uint64_t status_frame = 0;
  uint64_t status_lfo = 0;
  std::vector<PendingWrite> status_writes;

  // Block rendering scratch
  std::array<FrameGlobals, kBlock> block_globals{};
  std::array<int32_t, kBlock> block_sum{};
  std::array<std::array<uint16_t, kBlock>, kOperators> block_eg{};
  int pm_block = 0;                            // vibrato position, constant within a block
  std::array<bool, kOperators> block_holds{};  // envelope cannot move within the block

  explicit State(uint32_t c) : clock(c) { status_writes.reserve(64); }

  void PowerOn();
  void Apply(uint8_t reg, uint8_t value);
  void TestWrite01(uint8_t value);
  void TimerWrite02to04(uint8_t reg, uint8_t value);
  void ModeWrite08(uint8_t value);
  void RhythmWriteBD(uint8_t value);
  void SlotWrite(uint8_t reg, uint8_t value);
  void ChannelWrite(uint8_t reg, uint8_t value);
  void CommitChannel(int ch);
  void UpdateOperator(int opnum);
  void UpdateChannelRouting(int ch);
  FrameGlobals PrepareFrame();
  void SyncNoise();
  void AdvanceCounters();
  void ClockSlot(int s);
  int MixFrame();
  void ClockFrame(int16_t* out, int16_t* predac);
  void RenderChannelsBlock(int n, int channels);
  bool RenderEnvelopeBlock(Operator& o, bool holds, int n, uint16_t* g, bool* key_on_event);
  void RenderRhythmBlock(int n);
  void RenderBlock(int n, int16_t* out, int16_t* predac);
  void AdvanceCountersBy(int n);
  bool FrameNeedsSlots() const;
  int FramesWithoutWrites(int limit) const;
  void AdvanceStatusTimers(uint64_t cycle);
};

void Chip::State::PowerOn() {
  regs = Registers{};
  op = {};
  for (int s = 0; s < kOperators; ++s) {
    UpdateOperator(s);
    op[s].eg_base = op[s].eg_base_next;
    op[s].eg_am = op[s].eg_am_next;
    op[s].pg_vib = op[s].pg_vib_next;
    op[s].eg_staged = false;
  }
  for (int ch = 0; ch < kChannels; ++ch) UpdateChannelRouting(ch);
  frame = 0;
  // The LFO/timer counter and the noise generator start from zero at power-on and keep
  // running while the reset pin is low; the envelope counter is held at 0 [die].
  lfo_counter = kLfoAtFrame0;
  am_position = static_cast<int>(((lfo_counter + 210 * 64 - 1) >> 6) % 210);
  pm_position = static_cast<int>((lfo_counter >> 10) & 7);
  eg_counter = 0;
  eg_tick = false;
  noise = 0;
  noise_lag = 0;
  for (int i = 0; i < kNoiseShiftsAtFrame0; ++i) {
    // The die injects a 1 while the register is all zero.
    const uint32_t bit = ((noise ^ (noise >> 14)) & 1) | (noise == 0 ? 1 : 0);
    noise = (noise >> 1) | (bit << 22);
  }
  csm_key = false;
  rhythm_hh_phase = 0;
  rhythm_tc_phase = 0;
  late_mix = {};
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
    case RegisterKind::kTest:
      return TestWrite01(value);
    case RegisterKind::kTimer:
      return TimerWrite02to04(reg, value);
    case RegisterKind::kMode:
      return ModeWrite08(value);
    case RegisterKind::kRhythm:
      return RhythmWriteBD(value);
    case RegisterKind::kOperator:
      return SlotWrite(reg, value);
    case RegisterKind::kChannel:
      return ChannelWrite(reg, value);
  }
}

// Only WSE is modelled; the other test bits are never set by music software.
void Chip::State::TestWrite01(uint8_t value) {
  regs.raw[0x01] = value;
}

void Chip::State::TimerWrite02to04(uint8_t reg, uint8_t value) {
  regs.raw[reg] = value;
  audio_timers.Write(reg, value);
}

void Chip::State::ModeWrite08(uint8_t value) {
  const bool nts_changed = ((regs.raw[0x08] ^ value) & 0x40) != 0;
  regs.raw[0x08] = value;
  if (nts_changed) {
    for (int s = 0; s < kOperators; ++s) UpdateOperator(s);
  }
}

void Chip::State::RhythmWriteBD(uint8_t value) {
  const uint8_t old = regs.raw[0xBD];
  regs.raw[0xBD] = value;
  if ((value & 0x20) && noise_lag) {
    SyncNoise();  // the noise at the start of this frame, for the drums
    cur.noise = noise;
  }
  if ((old ^ value) & 0x40) {  // vibrato depth
    for (int s = 0; s < kOperators; ++s) UpdateOperator(s);
  }
  if ((old ^ value) & 0x3F) {  // rhythm mode, drum keys
    for (int ch = 6; ch < kChannels; ++ch) UpdateChannelRouting(ch);
  }
}

// 20-35, 40-55, 60-75, 80-95, E0-F5 at a used offset. E0-F5 only take a write while WSE is
// set; the waveform is kept when WSE is cleared later [die].
void Chip::State::SlotWrite(uint8_t reg, uint8_t value) {
  if ((reg & 0xE0) == 0xE0 && !regs.WaveformSelectEnable()) return;
  regs.raw[reg] = value;
  UpdateOperator(OperatorFromOffset(reg & 0x1F));
}

// A0-A8, B0-B8, C0-C8: stored now, taken over by the slots at the channel's read point.
void Chip::State::ChannelWrite(uint8_t reg, uint8_t value) {
  regs.raw[reg] = value;
  const int ch = reg & 0x0F;
  if (!channel_dirty[ch]) {
    channel_dirty[ch] = true;
    ++pending_updates;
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
  UpdateChannelRouting(ch);
}

// Key and phase-input routing of one channel's two slots (channel keys OR drum keys; the
// rhythm voices' own phase sources).
void Chip::State::UpdateChannelRouting(int ch) {
  const bool rhythm = regs.RhythmMode();
  const uint8_t drums = regs.DrumKeys();
  for (const int s : {ModulatorOf(ch), CarrierOf(ch)}) {
    Operator& o = op[s];
    o.key = o.view.key || (rhythm && (drums & kDrumKeyOfSlot[s]));
    if (!IsCarrier(s)) {
      o.route = Route::kFeedback;
    } else {
      o.route = o.view.additive ? Route::kUnmodulated : Route::kModulated;
    }
  }
  if (rhythm && ch >= 7) {
    // Bass drum (channel 6) stays a normal FM pair.
    if (ch == 7) {
      op[13].route = Route::kHiHat;
      op[16].route = Route::kSnare;
    } else {
      op[14].route = Route::kUnmodulated;  // tom-tom: no feedback
      op[17].route = Route::kCymbal;
    }
  }
}

// Refills the derived values of one operator from its registers and its channel view.
void Chip::State::UpdateOperator(int opnum) {
  Operator& o = op[opnum];
  const int opoffs = OperatorOffset(opnum);
  const ChannelView& v = o.view;

  // Phase increment: ((F << B) >> 1) * MT >> 1 [die], one per vibrato position. Vibrato
  // moves F by 0, d/2, d, d/2, 0, -d/2, -d, -d/2 every 1024 samples, d = F >> 7, halved
  // for DV = 0; F is not wrapped to 10 bits on the way up [die].
  o.pg_vib_next = regs.Vibrato(opoffs);
  const uint32_t mt = tables::kMultipleTimes2[regs.Multiple(opoffs)];
  const int r = (v.fnum >> 7) & 7;
  for (int pm = 0; pm < 8; ++pm) {
    int d = 0;
    if (o.pg_vib) {
      d = (pm & 1) ? (r >> 1) : ((pm & 3) == 2 ? r : 0);
      if (!regs.VibratoDepth()) d >>= 1;
      if (pm >= 4) d = -d;
    }
    const uint32_t f = static_cast<uint32_t>(v.fnum + d);
    o.pg_inc[pm] = (((f << v.block) >> 1) * mt) >> 1;
  }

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
// ---- Chip-wide counters -------------------------------------------------------------------

void Chip::State::SyncNoise() {
  if (noise_lag == 1) {
    noise = tables::NoiseSample(noise);
    noise_lag = 0;
    return;
  }
  for (int i = 0; noise_lag; ++i, noise_lag >>= 1) {
    if (noise_lag & 1)
      noise = tables::ApplyNoise(tables::kNoiseJump[static_cast<std::size_t>(i)], noise);
  }
}

FrameGlobals Chip::State::PrepareFrame() {
  if (regs.RhythmMode()) SyncNoise();
  FrameGlobals fg;
  // Tremolo: triangle 0..105..1 over 210 positions, 1 dB or 4.8 dB deep [die].
  const int v = am_position < 105 ? am_position : 210 - am_position;
  fg.am_att = static_cast<uint16_t>(regs.TremoloDepth() ? v >> 2 : v >> 4);
  // Envelope clock: z = 1 + lowest set bit of E's low 13 bits, e2 = E & 3 [die].
  const uint32_t low = eg_counter & 0x1FFF;
  const int z = low ? std::countr_zero(low) + 1 : 0;
  fg.eg_steps =
      tables::kEgStepTable.data() +
      tables::EgClockIndex(eg_tick, z, static_cast<int>(eg_counter & 3)) * tables::kEgRateSlots;
  fg.pm = static_cast<uint8_t>(pm_position);
  fg.csm_key = csm_key;
  fg.noise = noise;  // only read in rhythm mode, which keeps it caught up
  return fg;
}

void Chip::State::AdvanceCounters() {
  // Noise: shifted once per slot, 18 times a sample [die]; caught up when read.
  ++noise_lag;

  // CSM: a timer-1 start or overflow keys every operator on for the next sample [die].
  csm_key = audio_timers.Clock(lfo_counter) && regs.CsmMode();

  // Tremolo steps every 64 samples, one sample after the boundary; vibrato every 1024 [die].
  ++lfo_counter;
  if ((lfo_counter & 63) == 1) am_position = am_position == 209 ? 0 : am_position + 1;
  pm_position = static_cast<int>((lfo_counter >> 10) & 7);
  // Envelope counter: each value holds for a non-tick and a tick sample [die].
  if (eg_tick) ++eg_counter;
  eg_tick = !eg_tick;
  ++frame;
}

// ---- Slot by slot -------------------------------------------------------------------------

void Chip::State::ClockSlot(int s) {
  Operator& o = op[s];
  const FrameGlobals& fg = cur;
  const EnvelopeOut eg = ClockEnvelope(o, o.key || fg.csm_key, fg);
  const uint32_t phase = ClockPhase(o, eg.key_on_event, fg.pm);
  uint32_t p = phase;
  switch (o.route) {
    case Route::kFeedback:
      p += static_cast<uint32_t>(FeedbackInput(o));
      break;
    case Route::kModulated:
      p += static_cast<uint32_t>(op[s - 3].out);
      break;
    case Route::kUnmodulated:
      break;
    case Route::kHiHat: {
      // The t bits are last sample's: slot 17 comes after slot 13 [die].
      const uint32_t x = RhythmX(phase, rhythm_tc_phase);
      const uint32_t nbit = (fg.noise >> 13) & 1;  // noise bit at slot 13
      p = (x << 9) | ((x ^ nbit) ? 0x0D0 : 0x034);
      break;
    }
    case Route::kSnare: {
      const uint32_t h8 = (rhythm_hh_phase >> 8) & 1;
      const uint32_t nbit = (fg.noise >> 16) & 1;  // noise bit at slot 16
      p = (h8 << 9) | ((h8 ^ nbit) << 8);
      break;
    }
    case Route::kCymbal: {
      rhythm_tc_phase = static_cast<uint16_t>(phase);
      p = (RhythmX(rhythm_hh_phase, phase) << 9) | 0x100;  // base 0x100 [die]
      break;
    }
  }
  if (s == 13) rhythm_hh_phase = static_cast<uint16_t>(phase);
  StoreOutput(o, OperatorOutput(o.wave, p, eg.g), eg.muted);
}

// Output sum [die]: carriers of channels 6-8 a sample late, rhythm voices doubled, the bass
// drum's modulator never summed.
int Chip::State::MixFrame() {
  int sum = 0;
  for (int ch = 0; ch < 6; ++ch) {
    const Operator& car = op[CarrierOf(ch)];
    sum += car.mix;
    if (car.view.additive) sum += op[ModulatorOf(ch)].mix;
  }
  if (!regs.RhythmMode()) {
    for (int ch = 6; ch < 9; ++ch) {
      sum += late_mix[ch - 6];
      if (op[CarrierOf(ch)].view.additive) sum += op[ModulatorOf(ch)].mix;
    }
  } else {
    sum += 2 * (late_mix[0] + op[13].mix + op[14].mix + late_mix[1] + late_mix[2]);
  }
  late_mix = {op[15].mix, op[16].mix, op[17].mix};
  return sum;
}

void Chip::State::ClockFrame(int16_t* out, int16_t* predac) {
  cur = PrepareFrame();
  const uint64_t base = frame * kSlotsPerFrame;
  for (int s = 0; s < kSlotsPerFrame; ++s) {
    while (!writes.empty() && writes.front().tick <= base + static_cast<uint64_t>(s)) {
      Apply(writes.front().reg, writes.front().value);
      writes.pop();
    }
    const int ch = ChannelOfOperator(s);
    // A channel's registers are read at its carrier for channels 0-2, at its modulator for
    // 3-8 [die].
    if (channel_dirty[ch] && (ch < 3 ? IsCarrier(s) : !IsCarrier(s))) {
      channel_dirty[ch] = false;
      --pending_updates;
      CommitChannel(ch);
    }
    ClockSlot(s);
    Operator& o = op[s];
    if (o.eg_staged) {
      o.eg_staged = false;
      --pending_updates;
      o.eg_base = o.eg_base_next;
      o.eg_am = o.eg_am_next;
      if (o.pg_vib != o.pg_vib_next) {
        o.pg_vib = o.pg_vib_next;
        UpdateOperator(s);
      }
    }
    if (s >= 3 && s < 6 && modulator_pending[s - 3]) {
      modulator_pending[s - 3] = false;
      --pending_updates;
      const int m = ModulatorOf(s - 3);
      op[m].view = o.view;
      UpdateOperator(m);
      UpdateChannelRouting(s - 3);
    }
  }
  const int sum = MixFrame();
  const int16_t clamped = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
  *out = DacOutput(clamped);
  if (predac) *predac = clamped;
  AdvanceCounters();
}

// ---- Channel-wise blocks ------------------------------------------------------------------

bool Chip::State::FrameNeedsSlots() const {
  return slot_by_slot || pending_updates > 0 || regs.CsmMode() || csm_key ||
         (!writes.empty() && writes.front().tick < (frame + 1) * kSlotsPerFrame);
}

int Chip::State::FramesWithoutWrites(int limit) const {
  if (writes.empty()) return limit;
  const uint64_t write_frame = writes.front().tick / kSlotsPerFrame;
  return static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(limit), write_frame - frame));
}

// An envelope that cannot move during a block: its level holds and no state changes, so
// its output is the level plus TL/KSL and the tremolo.
static bool EnvelopeHolds(const Operator& o) {
  const int level = o.eg_level;
  const EgState state = o.eg_state;
  if (o.key == (state == kRelease)) return false;  // key-on event or key-off pending
  const bool silent = (level & 0x1F8) == 0x1F8;
  if (silent && state != kAttack && level != 511) return false;  // jumps to 511 first
  if (state == kDecay && (level >> 4) == o.eg_slx) return false;
  if (state == kAttack) return level != 0 && o.eg_rate[kAttack] >= 60;  // stalled attack
  return o.eg_rate[state] == tables::kEgRateNone || silent;
}

// Pass 1: the envelope outputs of one operator for the block, times 8 (the operator's
// attenuation units), with bit 15 set where the operator is muted. Envelopes do not depend on any
// output, so they run on their own. Returns the index mask for reading `g`: 0 when one value holds
// for the whole block. `key_on_event` tells whether the note (re)starts at the first sample, the
// only place a key-on event can fall inside a block (the key does not change within one).
bool Chip::State::RenderEnvelopeBlock(Operator& o, bool holds, int n, uint16_t* g,
                                      bool* key_on_event) {
  *key_on_event = false;
  if (holds) {
    const bool silent = (o.eg_level & 0x1F8) == 0x1F8;
    const int mute = (silent && o.eg_state != kAttack) ? 0x8000 : 0;
    const int am = o.eg_am ? block_globals[0].am_att : 0;
    g[0] = static_cast<uint16_t>((std::min(511, o.eg_level + o.eg_base + am) << 3) | mute);
    return true;
  }
  for (int k = 0; k < n; ++k) {
    const EnvelopeOut e = ClockEnvelope(o, o.key, block_globals[k]);
    *key_on_event |= e.key_on_event;
    g[k] = static_cast<uint16_t>((e.g << 3) | (e.muted ? 0x8000 : 0));
  }
  return false;
}

namespace {

// Pass 2 state of one melodic channel, kept compact so that several channels' feedback
// chains (which are serial within a channel) overlap in one sample loop.
struct ChannelRun {
  uint32_t m_acc, m_inc, c_acc, c_inc;  // phase left-aligned (<< 13), so it wraps by itself
  int32_t m_out, m_prev, c_out;
  const uint16_t* m_wave;
  const uint16_t* c_wave;
  const uint16_t* m_g;  // 8 * envelope per sample, bit 15 = muted
  const uint16_t* c_g;
  bool const_g;            // both envelopes hold for the block:
  int32_t m_g8, c_g8;      //   8 * envelope
  int32_t m_keep, c_keep;  //   0 when muted, else -1
  int32_t fb_shift;        // feedback: 9 - FB (0 = none)
  int32_t fm_mask;         // FM: -1 (modulator into carrier), additive: 0
  int32_t add_mask;        // additive: -1 (modulator summed), FM: 0
  int32_t late_value;      // channels 6-8: last sample's carrier contribution
};

// One sample of a channel, general form; `reset_*` clear an accumulator for a key-on event.
// Carriers of channels 6-8 (kLate) reach the sum a sample late [die].
template <bool kLate>
YM_INLINE int32_t StepChannel(ChannelRun& r, int k, bool reset_m, bool reset_c) {
  const uint32_t mg = r.m_g[k];
  const int32_t fb = r.fb_shift ? (r.m_out + r.m_prev) >> r.fb_shift : 0;
  const uint32_t mp = (r.m_acc >> 22) + static_cast<uint32_t>(fb);
  r.m_acc = (reset_m ? 0 : r.m_acc) + r.m_inc;
  const int32_t mo = tables::kOutput[r.m_wave[mp & 1023] + (mg & 0x7FFF)];
  r.m_prev = r.m_out;
  r.m_out = mo;
  const uint32_t cg = r.c_g[k];
  const uint32_t cp = (r.c_acc >> 22) + static_cast<uint32_t>(mo & r.fm_mask);
  r.c_acc = (reset_c ? 0 : r.c_acc) + r.c_inc;
  const int32_t co = tables::kOutput[r.c_wave[cp & 1023] + (cg & 0x7FFF)];
  r.c_out = co;
  const int32_t m_mix = (mg & 0x8000) ? 0 : mo;
  const int32_t c_mix = (cg & 0x8000) ? 0 : co;
  const int32_t v = m_mix & r.add_mask;
  if constexpr (kLate) {
    const int32_t car = r.late_value;
    r.late_value = c_mix;
    return v + car;
  } else {
    return v + c_mix;
  }
}

// The changing part of a channel's state, as locals the compiler keeps in registers.
struct Lane {
  uint32_t m_acc, c_acc;
  int32_t m_out, m_prev, c_out, late;
  explicit Lane(const ChannelRun& r)
      : m_acc(r.m_acc),
        c_acc(r.c_acc),
        m_out(r.m_out),
        m_prev(r.m_prev),
        c_out(r.c_out),
        late(r.late_value) {}
  void Store(ChannelRun& r) const {
    r.m_acc = m_acc;
    r.c_acc = c_acc;
    r.m_out = m_out;
    r.m_prev = m_prev;
    r.c_out = c_out;
    r.late_value = late;
  }
};

// One sample of a channel, specialised: kConstG when both envelopes hold, kFb when the
// modulator feeds back.
template <bool kLate, bool kConstG, bool kFb>
YM_INLINE int32_t StepLane(Lane& l, const ChannelRun& r, uint32_t k) {
  uint32_t mg8, cg8;
  int32_t m_keep, c_keep;
  if constexpr (kConstG) {
    mg8 = static_cast<uint32_t>(r.m_g8);
    cg8 = static_cast<uint32_t>(r.c_g8);
    m_keep = r.m_keep;
    c_keep = r.c_keep;
  } else {
    const uint32_t mg = r.m_g[k];
    const uint32_t cg = r.c_g[k];
    mg8 = mg & 0x7FFF;
    cg8 = cg & 0x7FFF;
    m_keep = (mg & 0x8000) ? 0 : -1;
    c_keep = (cg & 0x8000) ? 0 : -1;
  }
  uint32_t mp = l.m_acc >> 22;
  if constexpr (kFb) mp += static_cast<uint32_t>((l.m_out + l.m_prev) >> r.fb_shift);
  l.m_acc += r.m_inc;
  const int32_t mo = tables::kOutput[r.m_wave[mp & 1023] + mg8];
  l.m_prev = l.m_out;
  l.m_out = mo;
  const uint32_t cp = (l.c_acc >> 22) + static_cast<uint32_t>(mo & r.fm_mask);
  l.c_acc += r.c_inc;
  const int32_t co = tables::kOutput[r.c_wave[cp & 1023] + cg8];
  l.c_out = co;
  const int32_t v = mo & m_keep & r.add_mask;
  const int32_t c_mix = co & c_keep;
  if constexpr (kLate) {
    const int32_t car = l.late;
    l.late = c_mix;
    return v + car;
  } else {
    return v + c_mix;
  }
}

// Samples [from, n) of one to three channels of the same kind together, so that their
// feedback chains (serial within a channel) overlap.
template <bool kLate, bool kConstG, bool kFb, int kLanes>
void RunLanes(ChannelRun* const* r, int from, int n, int32_t* sum) {
  ChannelRun& ra = *r[0];
  ChannelRun& rb = *r[kLanes > 1 ? 1 : 0];
  ChannelRun& rc = *r[kLanes > 2 ? 2 : 0];
  Lane a(ra);
  Lane b(rb);
  Lane c(rc);
  for (uint32_t k = static_cast<uint32_t>(from); k < static_cast<uint32_t>(n); ++k) {
    int32_t v = StepLane<kLate, kConstG, kFb>(a, ra, k);
    if constexpr (kLanes > 1) v += StepLane<kLate, kConstG, kFb>(b, rb, k);
    if constexpr (kLanes > 2) v += StepLane<kLate, kConstG, kFb>(c, rc, k);
    sum[k] += v;
  }
  a.Store(ra);
  if constexpr (kLanes > 1) b.Store(rb);
  if constexpr (kLanes > 2) c.Store(rc);
}

template <bool kLate, int kLanes>
void RunKind(int kind, ChannelRun* const* r, int from, int n, int32_t* sum) {
  switch (kind) {
    case 0:
      RunLanes<kLate, false, false, kLanes>(r, from, n, sum);
      break;
    case 1:
      RunLanes<kLate, false, true, kLanes>(r, from, n, sum);
      break;
    case 2:
      RunLanes<kLate, true, false, kLanes>(r, from, n, sum);
      break;
    default:
      RunLanes<kLate, true, true, kLanes>(r, from, n, sum);
      break;
  }
}

// Channels [first, last) pass 2, grouped by kind: pairs, and a last group of three.
template <bool kLate>
void RunChannels(ChannelRun* runs, int first, int last, int from, int n, int32_t* sum) {
  for (int kind = 0; kind < 4; ++kind) {
    std::array<ChannelRun*, kChannels> group{};
    int count = 0;
    for (int ch = first; ch < last; ++ch) {
      ChannelRun& r = runs[ch];
      if (((r.const_g ? 2 : 0) | (r.fb_shift ? 1 : 0)) == kind) group[count++] = &r;
    }
    for (int at = 0; at < count;) {
      const int left = count - at;
      if (left == 3) {
        RunKind<kLate, 3>(kind, &group[at], from, n, sum);
        at += 3;
      } else if (left >= 2) {
        RunKind<kLate, 2>(kind, &group[at], from, n, sum);
        at += 2;
      } else {
        RunKind<kLate, 1>(kind, &group[at], from, n, sum);
        at += 1;
      }
    }
  }
}

}  // namespace

// The melodic channels over a block: envelopes first, then phases and outputs with all
// channels inside each sample.
void Chip::State::RenderChannelsBlock(int n, int channels) {
  std::array<ChannelRun, kChannels> runs;
  std::array<bool, kChannels> reset_m{}, reset_c{};
  for (int ch = 0; ch < channels; ++ch) {
    Operator& m = op[ModulatorOf(ch)];
    Operator& c = op[CarrierOf(ch)];
    uint16_t* mg = block_eg[ModulatorOf(ch)].data();
    uint16_t* cg = block_eg[CarrierOf(ch)].data();
    ChannelRun& r = runs[ch];
    const bool m_holds = RenderEnvelopeBlock(m, block_holds[ModulatorOf(ch)], n, mg, &reset_m[ch]);
    const bool c_holds = RenderEnvelopeBlock(c, block_holds[CarrierOf(ch)], n, cg, &reset_c[ch]);
    r.const_g = m_holds && c_holds;
    if (!r.const_g) {  // the general lanes read both envelopes per sample
      if (m_holds) std::fill(mg + 1, mg + n, mg[0]);
      if (c_holds) std::fill(cg + 1, cg + n, cg[0]);
    }
    r.m_g8 = mg[0] & 0x7FFF;
    r.c_g8 = cg[0] & 0x7FFF;
    r.m_keep = (mg[0] & 0x8000) ? 0 : -1;
    r.c_keep = (cg[0] & 0x8000) ? 0 : -1;
    r.m_acc = m.pg_acc << 13;
    r.m_inc = m.pg_inc[pm_block] << 13;
    r.c_acc = c.pg_acc << 13;
    r.c_inc = c.pg_inc[pm_block] << 13;
    r.m_out = m.out;
    r.m_prev = m.out_prev;
    r.c_out = c.out;
    r.m_wave = m.wave;
    r.c_wave = c.wave;
    r.m_g = mg;
    r.c_g = cg;
    r.fb_shift = m.fb_shift;
    r.fm_mask = c.view.additive ? 0 : -1;
    r.add_mask = c.view.additive ? -1 : 0;
    r.late_value = ch >= 6 ? late_mix[ch - 6] : 0;
  }
  // The first sample may carry a key-on event (phase reset); it goes through on its own.
  int32_t* sum = block_sum.data();
  {
    int32_t v = 0;
    for (int ch = 0; ch < channels; ++ch) {
      v += ch < 6 ? StepChannel<false>(runs[ch], 0, reset_m[ch], reset_c[ch])
                  : StepChannel<true>(runs[ch], 0, reset_m[ch], reset_c[ch]);
    }
    sum[0] += v;
  }
  // The rest with each channel's state in registers.
  RunChannels<false>(runs.data(), 0, std::min(channels, 6), 1, n, sum);
  RunChannels<true>(runs.data(), 6, channels, 1, n, sum);
  for (int ch = 0; ch < channels; ++ch) {
    const ChannelRun& r = runs[ch];
    Operator& m = op[ModulatorOf(ch)];
    Operator& c = op[CarrierOf(ch)];
    m.pg_acc = r.m_acc >> 13;
    c.pg_acc = r.c_acc >> 13;
    m.out = static_cast<int16_t>(r.m_out);
    m.out_prev = static_cast<int16_t>(r.m_prev);
    c.out = static_cast<int16_t>(r.c_out);
    const int last = r.const_g ? 0 : n - 1;
    m.mix = (r.m_g[last] & 0x8000) ? int16_t{0} : m.out;
    c.mix = (r.c_g[last] & 0x8000) ? int16_t{0} : c.out;
    if (ch >= 6) late_mix[ch - 6] = static_cast<int16_t>(r.late_value);
  }
}

void Chip::State::RenderRhythmBlock(int n) {
  for (int k = 0; k < n; ++k) {
    cur = block_globals[k];
    for (int s = 12; s < 18; ++s) ClockSlot(s);
    block_sum[k] += 2 * (late_mix[0] + op[13].mix + op[14].mix + late_mix[1] + late_mix[2]);
    late_mix = {op[15].mix, op[16].mix, op[17].mix};
  }
}

// n samples of AdvanceCounters at once (a block never holds a CSM key-on).
void Chip::State::AdvanceCountersBy(int n) {
  noise_lag += static_cast<uint64_t>(n);
  if (!audio_timers.Idle()) {
    for (int k = 0; k < n; ++k) audio_timers.Clock(lfo_counter + static_cast<uint64_t>(k));
  }
  csm_key = false;
  const uint64_t t = lfo_counter + static_cast<uint64_t>(n);
  // The tremolo steps when the counter reaches 1 mod 64.
  const uint64_t am_steps = ((t - 1) >> 6) - ((lfo_counter - 1) >> 6);
  am_position = static_cast<int>((static_cast<uint64_t>(am_position) + am_steps) % 210);
  lfo_counter = t;
  pm_position = static_cast<int>((lfo_counter >> 10) & 7);
  eg_counter += static_cast<uint32_t>((n + (eg_tick ? 1 : 0)) / 2);
  eg_tick = ((n + (eg_tick ? 1 : 0)) & 1) != 0;
  frame += static_cast<uint64_t>(n);
}

void Chip::State::RenderBlock(int n, int16_t* out, int16_t* predac) {
  const bool rhythm = regs.RhythmMode();
  pm_block = pm_position;
  bool all_hold = !rhythm;
  for (int s = 0; s < kOperators; ++s) {
    block_holds[s] = EnvelopeHolds(op[s]);
    all_hold = all_hold && block_holds[s];
  }
  if (all_hold) {
    // Only the tremolo is read, and it is constant within a block.
    block_globals[0] = PrepareFrame();
    AdvanceCountersBy(n);
  } else {
    for (int k = 0; k < n; ++k) {
      block_globals[k] = PrepareFrame();
      AdvanceCounters();
    }
  }
  std::fill(block_sum.begin(), block_sum.begin() + n, 0);
  RenderChannelsBlock(n, rhythm ? 6 : 9);
  if (rhythm) RenderRhythmBlock(n);
  for (int k = 0; k < n; ++k) {
    const int16_t clamped = static_cast<int16_t>(std::clamp(block_sum[k], -32768, 32767));
    out[k] = DacOutput(clamped);
    if (predac) predac[k] = clamped;
  }
}

// ---- Status timers ------------------------------------------------------------------------

// The status copy of the timers takes register writes at their data cycle: what the host
// reads reacts at once, whatever the audio's latency.
void Chip::State::AdvanceStatusTimers(uint64_t cycle) {
  std::size_t next = 0;
  while (true) {
    const uint64_t frame_end = kResetCycles + (status_frame + 1) * kCyclesPerSample;
    const bool frame_done = frame_end <= cycle;
    // Writes before this frame's timer step, or up to `cycle` in the frame in progress.
    const uint64_t limit = frame_done ? frame_end : cycle + 1;
    while (next < status_writes.size() && status_writes[next].cycle < limit) {
      status_timers.Write(status_writes[next].reg, status_writes[next].value);
      ++next;
    }
    if (!frame_done) break;
    if (status_timers.Idle() &&
        (next == status_writes.size() || status_writes[next].cycle > cycle)) {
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
  st.writes.push({tick, 0, reg, value});
  if (kind == RegisterKind::kTimer) st.status_writes.push_back({0, cycle, reg, value});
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
  std::size_t i = 0;
  while (i < n) {
    int16_t* pd = predac ? predac + i : nullptr;
    if (st.FrameNeedsSlots()) {
      st.ClockFrame(out + i, pd);
      ++i;
      continue;
    }
    // Blocks end before the next write and where the vibrato or the tremolo steps.
    const int to_pm_step = 1024 - static_cast<int>(st.lfo_counter & 1023);
    const int to_am_step = static_cast<int>((64 + 1 - (st.lfo_counter & 63)) & 63);
    const int limit = std::min({static_cast<int>(std::min<std::size_t>(n - i, kBlock)), to_pm_step,
                                to_am_step == 0 ? 64 : to_am_step});
    const int len = st.FramesWithoutWrites(limit);
    st.RenderBlock(len, out + i, pd);
    i += static_cast<std::size_t>(len);
  }
}

uint64_t Chip::CurrentCycle() const {
  return kResetCycles + state_->frame * kCyclesPerSample;
}

OperatorProbe Chip::Probe(int opnum) const {
  const Operator& o = state_->op[static_cast<std::size_t>(opnum)];
  return {o.eg_level, static_cast<EnvelopeState>(o.eg_state), o.pg_acc,
          o.pg_inc[static_cast<std::size_t>(state_->pm_position)], o.out};
}

void Chip::SetSlotBySlot(bool on) {
  state_->slot_by_slot = on;
}

int16_t DacOutput(int16_t sum) {
  // Exponent e = 1..7 from the magnitude; the mantissa keeps 10 bits [die].
  const int v = sum;
  const unsigned w = static_cast<unsigned>(v >= 0 ? v : ~v);
  const int shift = std::max(0, static_cast<int>(std::bit_width(w)) - 9);
  return static_cast<int16_t>((v >> shift) * (1 << shift));
}

}  // namespace ym3812
