// SPDX-License-Identifier: GPL-3.0-or-later
#include "Receiver.h"

#include <algorithm>
#include <bit>

namespace navtex {

namespace {

using line::ALPHA;
using line::IsCode;
using line::IsPhasing;
using line::PHASING_1;

// Two phasing pairs, DX then RX, as 28 bits: the mark of character phase.
constexpr std::uint32_t PhasingMark()
{
    std::uint32_t mark = 0;
    for (int pair = 0; pair < 2; ++pair)
        mark = (mark << (2 * BITS_PER_CHARACTER)) | (std::uint32_t{PHASING_1} << BITS_PER_CHARACTER) | ALPHA;
    return mark;
}
constexpr std::uint32_t PHASING_MARK = PhasingMark();
constexpr std::uint32_t MARK_BITS = (1u << 28) - 1;

// Bad slots among the last 16 of the current phase that make the receiver
// look for another one.
constexpr int TROUBLE = 3;
// A phase found in the stream: this many valid characters up to the latest
// bit, with this many RX copies equal to their DX copy and none different.
constexpr int CLEAN_RUN = 12;
constexpr int CLEAN_AGREEMENTS = 3;
// The phases then weighed, and those weighed when the signal seems lost,
// need only a shorter run anywhere in the last slots: the line may have
// gone idle just after the slip.
constexpr int LAST_CHANCE_RUN = 8;
constexpr int LAST_CHANCE_AGREEMENTS = 1;
constexpr int LAST_CHANCE_SLOTS = 48;
// After weighing the phases in vain, the receiver waits this many slots
// before it weighs them again, which bounds the work per bit.
constexpr long QUIET_SLOTS = 8;
// How far back a slip may be placed, and by how many bad slots the new
// phase must explain the recent line better than the current one.
constexpr long SEARCH_SLOTS = 48;
constexpr int MARGIN = 3;

static_assert(SEARCH_SLOTS + 8 < Receiver::HISTORY_SLOTS);
static_assert(LAST_CHANCE_SLOTS + 2 < Receiver::HISTORY_SLOTS);

// The slots a plan is scored on, from five before the earliest cut.
constexpr std::size_t PLAN_SLOTS = 2 * Receiver::HISTORY_SLOTS;
constexpr std::uint8_t UNKNOWN = 0xFF;

// How badly a run of slots reads, the first five being context only:
// invalid codes, and RX copies that are valid but differ from their DX copy.
int Cost(const std::array<std::uint8_t, PLAN_SLOTS>& seq, std::size_t length, long firstSlot)
{
    int cost = 0;
    for (std::size_t k = 5; k < length; ++k) {
        const std::uint8_t c = seq[k];
        if (!IsCode(c)) {
            ++cost;
        } else if (((firstSlot + static_cast<long>(k)) & 1) != 0) {
            const std::uint8_t dx = seq[k - 5];
            // Two valid copies that differ: one is a code that was not
            // sent, which is worse than a copy known to be damaged.
            if (IsCode(dx) && dx != c && !IsPhasing(c) && !IsPhasing(dx))
                cost += 2;
        }
    }
    return cost;
}

} // namespace

void Receiver::PushBit(bool bit)
{
    if (m_signalLost || m_print.Finished())
        return;
    m_window = (m_window << 1) | (bit ? 1u : 0u);
    const long t = ++m_bit;
    const auto code = static_cast<std::uint8_t>(m_window & 0x7F);
    m_codeAt[static_cast<std::size_t>(t % HISTORY_BITS)] = code;
    const bool mark = t >= 27 && (m_window & MARK_BITS) == PHASING_MARK;
    if (!m_phased) {
        if (mark) {
            m_phased = true;
            m_nextSlot = 0; // the next character is a DX slot
            m_nextEnd = t + BITS_PER_CHARACTER;
        }
        return;
    }
    if (t == m_nextEnd)
        TakeSlot(code, t);
    if (!m_lossPending && !m_print.Finished()) {
        if (mark && !RxSlotEndsAt(t)) {
            // Phasing signals under another phase. Before the message they
            // are the surest sign of a slip; within it they must also be
            // needed.
            Plan plan;
            int keep = 0;
            if ((!m_print.MessageStarted() || InTrouble()) && BestPlan(t, true, plan, keep))
                Rephase(plan, t);
        } else if (InTrouble()) {
            Search(t);
        }
    }
    if (m_lossPending) {
        m_lossPending = false;
        if (!TryOtherPhases(t) || m_lossPending)
            DeclareSignalLost();
    }
}

void Receiver::TakeSlot(std::uint8_t code, long end)
{
    const long s = m_nextSlot++;
    Slot(s) = code;
    SlotEnd(s) = end;
    m_nextEnd = end + BITS_PER_CHARACTER;
    m_bad = static_cast<std::uint16_t>((m_bad << 1) | (IsCode(code) ? 0 : 1));
    // The RX copy of a code comes five slots after its DX copy.
    if (s % 2 == 1 && s >= 5)
        DecodeSlot(s);
}

void Receiver::DecodeSlot(long rxSlot)
{
    m_before[static_cast<std::size_t>(rxSlot % HISTORY_SLOTS)] = m_print.Now();
    const auto doubtful = [this](long s) { return s >= m_doubtFirst && s <= m_doubtLast; };
    Decode(SlotCode(rxSlot - 5), SlotCode(rxSlot), doubtful(rxSlot - 5), doubtful(rxSlot));
}

void Receiver::Decode(std::uint8_t dx, std::uint8_t rx, bool dxDoubtful, bool rxDoubtful)
{
    if (m_lossPending || m_print.Finished())
        return;
    // A copy read next to a slip counts only where the other copy agrees:
    // a character lost is better than one printed that was not sent.
    const bool dxGood = IsCode(dx) && (!dxDoubtful || dx == rx);
    const bool rxGood = IsCode(rx) && (!rxDoubtful || rx == dx);
    // Phasing and end-of-emission signals carry no text.
    if ((dxGood && IsPhasing(dx)) || (!dxGood && rxGood && rx == ALPHA))
        return;
    if (!dxGood && !rxGood) {
        m_print.Lost();
        if (m_print.LossRunReached())
            m_lossPending = true;
        return;
    }
    if (dxGood && rxGood && dx != rx && !IsPhasing(rx))
        m_bad |= 1; // two valid copies that differ: a sign of a wrong phase
    m_print.Decided(dxGood ? dx : rx, dxGood != rxGood);
}

void Receiver::DeclareSignalLost()
{
    m_print.ForgetLostRun();
    m_signalLost = true;
    m_lossPending = false;
}

bool Receiver::RxSlotEndsAt(long bit) const
{
    const long gap = m_nextEnd - bit;
    if (gap % BITS_PER_CHARACTER != 0)
        return false;
    return ((m_nextSlot - gap / BITS_PER_CHARACTER) & 1) != 0;
}

bool Receiver::InTrouble() const
{
    return std::popcount(m_bad) >= TROUBLE;
}

// Whether the slots ending at `end`, `end` - 7, ... read as a mode B stream
// with the slot ending at `end` in RX position (rxAtEnd) or DX position: a
// run of `run` slots with valid codes and no RX copy different from its DX
// copy, in which at least `agreements` RX copies equal their DX copy.
// endsNow: the run must reach `end`; otherwise it may lie anywhere in the
// last LAST_CHANCE_SLOTS slots.
bool Receiver::LooksInPhase(long end, bool rxAtEnd, int run, int agreements, bool endsNow) const
{
    const int slots = endsNow ? run : LAST_CHANCE_SLOTS;
    std::array<std::uint8_t, LAST_CHANCE_SLOTS + CLEAN_RUN> codes{};
    std::array<bool, LAST_CHANCE_SLOTS + CLEAN_RUN> bad{};
    int available = 0;
    for (; available < slots; ++available) {
        const long e = end - 7L * available;
        if (e < 6 || e <= m_bit - HISTORY_BITS)
            break;
        codes[static_cast<std::size_t>(available)] = CodeEndingAt(e);
        bad[static_cast<std::size_t>(available)] = !IsCode(codes[static_cast<std::size_t>(available)]);
    }
    // k counts back from `end`: slot k is RX when k is even and rxAtEnd,
    // or odd and not; its DX copy is slot k + 5.
    const auto isRx = [rxAtEnd](int k) { return (k % 2 == 0) == rxAtEnd; };
    const auto paired = [&](int k) {
        const std::uint8_t rx = codes[static_cast<std::size_t>(k)];
        const std::uint8_t dx = codes[static_cast<std::size_t>(k + 5)];
        return isRx(k) && !bad[static_cast<std::size_t>(k)] && !bad[static_cast<std::size_t>(k + 5)] &&
               !IsPhasing(rx) && !IsPhasing(dx);
    };
    // Two copies that differ end a run at the older one: a run that starts
    // just after a slip must not be cut short by the slots before it.
    for (int k = 0; k + 5 < available; ++k)
        if (paired(k) && codes[static_cast<std::size_t>(k)] != codes[static_cast<std::size_t>(k + 5)])
            bad[static_cast<std::size_t>(k + 5)] = true;
    int newest = 0;
    while (newest < available) {
        if (bad[static_cast<std::size_t>(newest)]) {
            if (endsNow)
                return false;
            ++newest;
            continue;
        }
        int oldest = newest;
        while (oldest + 1 < available && !bad[static_cast<std::size_t>(oldest + 1)])
            ++oldest;
        int agree = 0;
        for (int k = newest; k + 5 <= oldest; ++k)
            agree += paired(k) ? 1 : 0;
        if (oldest - newest + 1 >= run && agree >= agreements)
            return true;
        if (endsNow)
            return false;
        newest = oldest + 1;
    }
    return false;
}

// The current phase has gone bad. When the phase whose slots end at this
// bit reads cleanly, the receiver weighs every other phase and takes the
// one that explains the recent line best: right after a slip a wrong phase
// may read cleanly for a while before the right one has enough behind it.
void Receiver::Search(long bit)
{
    if (m_nextSlot < m_quietUntil)
        return;
    const bool sameOffset = (m_nextEnd - bit) % BITS_PER_CHARACTER == 0;
    for (bool rxAtEnd : {false, true}) {
        if (sameOffset && rxAtEnd == RxSlotEndsAt(bit))
            continue; // the current phase
        if (LooksInPhase(bit, rxAtEnd, CLEAN_RUN, CLEAN_AGREEMENTS, true)) {
            if (!TryOtherPhases(bit))
                m_quietUntil = m_nextSlot + QUIET_SLOTS;
            return;
        }
    }
}

// Every phase other than the current one whose slots end in the last seven
// bits and that reads a run of the last slots well; the best by its plan,
// if it beats keeping the current phase.
bool Receiver::TryOtherPhases(long bit)
{
    bool found = false;
    Plan best;
    long bestEnd = 0;
    int bestKeep = 0;
    for (long back = 0; back < BITS_PER_CHARACTER; ++back) {
        const long end = bit - back;
        const bool sameOffset = (m_nextEnd - end) % BITS_PER_CHARACTER == 0;
        for (bool rxAtEnd : {false, true}) {
            if (sameOffset && rxAtEnd == RxSlotEndsAt(end))
                continue;
            if (!LooksInPhase(end, rxAtEnd, LAST_CHANCE_RUN, LAST_CHANCE_AGREEMENTS, false))
                continue;
            Plan plan;
            int keep = 0;
            if (BestPlan(end, rxAtEnd, plan, keep) && (!found || plan.cost < best.cost)) {
                found = true;
                best = plan;
                bestEnd = end;
                bestKeep = keep;
            }
        }
    }
    if (!found || best.cost + MARGIN > bestKeep)
        return false;
    Rephase(best, bestEnd);
    return true;
}

// Where the slip happened, for a new phase whose slots end at `end`: the
// slots before the cut stay as read, those after it are read again under
// the new phase, with unread slots between when the new phase is late. The
// cut chosen leaves the fewest bad slots; keepCost is for no change at all.
bool Receiver::BestPlan(long end, bool rxAtEnd, Plan& best, int& keepCost) const
{
    if (m_nextSlot < 1)
        return false;
    const long cutMin = std::max<long>(1, m_nextSlot - SEARCH_SLOTS);
    const long from = cutMin - 5;
    std::array<std::uint8_t, PLAN_SLOTS> seq{};
    const auto oldSlot = [&](long s) { return s < 0 ? UNKNOWN : SlotCode(s); };

    std::size_t length = 0;
    for (long s = from; s < m_nextSlot; ++s)
        seq[length++] = oldSlot(s);
    keepCost = Cost(seq, length, from);

    bool found = false;
    for (long cut = cutMin; cut <= m_nextSlot; ++cut) {
        const long lastEnd = SlotEndAt(cut - 1);
        // The first end under the new phase that overlaps the last slot
        // kept by three bits at most.
        const long diff = end - (lastEnd + 4);
        constexpr long C = BITS_PER_CHARACTER;
        const long firstEnd = diff >= 0 ? end - diff / C * C : end + (-diff + C - 1) / C * C;
        if (firstEnd - (C - 1) <= m_bit - HISTORY_BITS)
            continue;
        const long nominal = (cut - 1) + (firstEnd - lastEnd + BITS_PER_CHARACTER / 2) / BITS_PER_CHARACTER;
        for (long first : {nominal, nominal + 1, nominal - 1}) {
            if (first < cut)
                continue;
            const long atEnd = first + (end - firstEnd) / BITS_PER_CHARACTER;
            if (((atEnd & 1) != 0) != rxAtEnd)
                continue;
            std::size_t n = 0;
            for (long s = from; s < cut; ++s)
                seq[n++] = oldSlot(s);
            for (long s = cut; s < first && n < PLAN_SLOTS; ++s)
                seq[n++] = 0; // not read: an invalid code
            for (long e = firstEnd; e <= end && n < PLAN_SLOTS; e += BITS_PER_CHARACTER)
                seq[n++] = CodeEndingAt(e);
            const int cost = Cost(seq, n, from);
            if (!found || cost < best.cost || (cost == best.cost && cut > best.cut)) {
                found = true;
                best = Plan{cut, first, firstEnd, cost};
            }
        }
    }
    return found;
}

void Receiver::Rephase(const Plan& plan, long end)
{
    // Put the decoder back as it was before the first pair that reads a
    // slot from the one before the cut on.
    long firstRx = std::max<long>(plan.cut - 1, 5);
    if (firstRx % 2 == 0)
        ++firstRx;
    if (firstRx < m_nextSlot) {
        m_print.Restore(m_before[static_cast<std::size_t>(firstRx % HISTORY_SLOTS)]);
    }
    for (long s = plan.cut; s < plan.first; ++s) {
        Slot(s) = 0;
        SlotEnd(s) = plan.firstEnd - BITS_PER_CHARACTER * (plan.first - s);
    }
    long s = plan.first;
    for (long e = plan.firstEnd; e <= end; e += BITS_PER_CHARACTER, ++s) {
        Slot(s) = CodeEndingAt(e);
        SlotEnd(s) = e;
    }
    m_nextSlot = s;
    m_nextEnd = s == plan.first ? plan.firstEnd : end + BITS_PER_CHARACTER;
    // The slip lies in or next to the last slot kept or the first one read
    // again: such a slot may read as a valid code that was not sent.
    m_doubtFirst = plan.cut - 2;
    m_doubtLast = plan.first + 1;
    m_lossPending = false;
    m_bad = 0;
    ++m_rephasings;
    for (long rx = firstRx; rx < m_nextSlot; rx += 2)
        DecodeSlot(rx);
}

} // namespace navtex
