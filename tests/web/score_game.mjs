// SPDX-License-Identifier: GPL-3.0-or-later
// The score game played from what the page shows: the answers worked out by hand from the
// equation on the screen, the keys a pupil presses for them.

export const textAt = (grid, col, row, length) => [...grid.rows[row - 1]].slice(col - 1, col - 1 + length).join('');
export const shows = (grid, text) => grid.rows.some(row => row.includes(text));

// n / d to one decimal with a decimal comma, a tie to the even digit, no ",0".
function decimal(n, d) {
    const num = Math.abs(n) * 10;
    const den = Math.abs(d);
    let tenths = Math.floor(num / den);
    const rest = num - tenths * den;
    if (2 * rest > den || (2 * rest === den && tenths % 2 === 1)) ++tenths;
    const text = tenths % 10 === 0 ? String(tenths / 10) : `${Math.floor(tenths / 10)},${tenths % 10}`;
    return (n * d < 0 && text !== '0' ? '-' : '') + text;
}

// a, b and c of an equation as shown ("x² - 6x - 7 = 0").
export function coefficients(equation) {
    const terms = equation.replace(/ /g, '').replace(/=0$/, '').replace(/-/g, '+-').replace(/^\+/, '').split('+');
    let a = 0, b = 0, c = 0;
    const factor = t => (t === '' ? 1 : t === '-' ? -1 : Number(t));
    for (const term of terms) {
        if (term.endsWith('x²')) a = factor(term.slice(0, -2));
        else if (term.endsWith('x')) b = factor(term.slice(0, -1));
        else c = Number(term);
    }
    return [a, b, c];
}

// The answers to an equation's questions as a pupil works them out: -b, b², 4ac, D, the
// number of solutions, and where there are solutions √D, 2a, -b - √D, -b + √D, x1, x2.
export function workOut(equation) {
    const [a, b, c] = coefficients(equation);
    const d = b * b - 4 * a * c;
    const answers = [-b, b * b, 4 * a * c, d, d > 0 ? 2 : d === 0 ? 1 : 0].map(String);
    if (d < 0) return answers;
    const root = Math.round(Math.sqrt(d));
    return [...answers, ...[root, 2 * a, -b - root, -b + root].map(String),
            decimal(-b - root, 2 * a), decimal(-b + root, 2 * a)];
}

// A whole game without a fault: root sign, title, silence, main menu 4, the name, the
// formula composed, four equations answered, the result, the printout (unless print is
// false), the high scores, back, and the end. seen.result and seen.scores get the grids
// of the result screen and the high scores.
export function gameDriver(name, { print = true, seen = {} } = {}) {
    const plan = ['1', 'Enter', 'Enter', '4'];
    const formula = { cols: [26, 30, 34, 38, 42, 46, 35], rows: [8, 8, 8, 8, 8, 8, 10],
                      right: ['-b', '±', '√', 'b²', '-', '4ac', '2a'] };
    let phase = 'intro';
    let equations = 0;
    let answers = [];
    let prompts = [];
    const step = (grid, waitFor, keys, nextPhase) => {
        if (!waitFor.every(text => shows(grid, text))) return undefined;
        plan.push(...keys);
        phase = nextPhase;
        return plan.shift();
    };
    return grid => {
        if (plan.length) return plan.shift();
        switch (phase) {
        case 'intro': return step(grid, ['Veel succes!'], ['Enter'], 'name');
        // A slip corrected with Backspace on the way.
        case 'name': return step(grid, ['Wat is je naam?'], [...name, 'x', 'Backspace', 'Enter'], 'formula');
        case 'formula': {
            if (shows(grid, 'Uitstekend!!')) return step(grid, [], ['Enter'], 'equation');
            const k = formula.cols.findIndex((col, i) => textAt(grid, col, formula.rows[i], 1) === '?');
            if (k < 0 || !shows(grid, 'ABC-FORMULE')) return undefined;
            const n = [1, 2, 3, 4, 5, 6, 7].find(i => textAt(grid, 61, 2 * i + 2, 3).trim() === formula.right[k]);
            if (!n) throw new Error(`the component ${formula.right[k]} is not offered`);
            return step(grid, [], [...Array(n - 1).fill('ArrowDown'), 'Enter'], 'formula');
        }
        case 'equation': {
            if (!shows(grid, 'Gegeven') || !shows(grid, '-b = ?')) return undefined;
            answers = workOut(textAt(grid, 28, 4, 18).trim());
            const difference = answers[2].startsWith('-') ? `${answers[1]} - (${answers[2]}) = ?`
                                                          : `${answers[1]} - ${answers[2]} = ?`;
            prompts = ['-b = ?', 'b² = ?', '4ac = ?', difference, 'Aantal oplossingen = ?', `(${answers[3]}) = `,
                       '2a  = ', `${answers[0]} - ${answers[5]} = `, `${answers[0]} + ${answers[5]} = `, 'x1 = ─',
                       'x2 = ─'].slice(0, answers.length);
            phase = 'answer';
            return undefined;
        }
        case 'answer': {
            if (!shows(grid, prompts[0])) return undefined;
            prompts.shift();
            const answer = answers.shift();
            plan.push(...answer, 'Enter');
            if (answers.length === 0) phase = ++equations < 4 ? 'next equation' : 'last equation';
            return plan.shift();
        }
        case 'next equation':
            return step(grid, ['Druk op [Enter] voor de volgende vergelijking'], ['Enter'], 'equation');
        case 'last equation': return step(grid, ['score =', 'Druk op [Enter]'], ['Enter'], 'result');
        case 'result': {
            const key = step(grid, ['JE HAD ALLES GOED!!', 'Druk op [Enter]'], ['Enter'], print ? 'print' : 'scores');
            if (key !== undefined) seen.result = grid;
            return key;
        }
        case 'print': return step(grid, ['Kies uit het volgende:'], ['2'], 'printed');
        case 'printed':
            return step(grid, ['Je eindscore en je naam worden nu uitgeprint.', 'Druk op [Enter]'], ['Enter'], 'scores');
        case 'scores': return step(grid, ['Kies uit het volgende:'], ['1'], 'seen');
        case 'seen': {
            const key = step(grid, ['HOOGSTE SCORES:'], ['Enter'], 'back');
            if (key !== undefined) seen.scores = grid;
            return key;
        }
        case 'back': return step(grid, ['Kies uit het volgende:'], ['Escape'], 'end');
        case 'end': return step(grid, ['Kies een mogelijkheid.'], ['9'], 'over');
        default: return null;
        }
    };
}
