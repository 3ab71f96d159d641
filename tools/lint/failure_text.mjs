// The lint's rule that a failure is decided by its kind (`CoreFailure.kind`,
// an error line's `data-kind`, an answer's `code`), never by its text. A
// failure's text is its `message`, `detail` or `error`, however it is read
// (`e.message`, `e['message']`, `e?.message`, a destructured `message`, a
// name it was put in), and the failure written out (`String(e)`,
// `` `${e}` ``, `e.toString()`) where `e` is what a `catch` or a
// `.catch(...)` was handed, or a helper of the page was handed one of these
// (its parameter then holds the failure). A part of a text (`[0]`) is a text. What is made of a text stays a text: `||`,
// `??`, `?:`, `+`, a template, `String(...)` and the string methods that
// change it (`toLowerCase`, `trim`, `slice`, ...). Such a text may be shown
// and passed on; it decides nothing: compared (`===`, `<`, ... other than
// with '', undefined or a number), opened or searched (`startsWith`, `includes`,
// `match`, ...), tested or executed by a pattern, switched on, or used as a
// key (`WORDS[e.message]`, `.has(...)`, `.get(...)`) is refused.
//
// A core failure's words reach no reading (failure.js keeps them from
// `message` and `String(e)`): only its showing helpers write them, into an
// element. What remains readable is the page itself, so the element's text
// read back (`textContent`, `innerText`, ...) of what `failureWords` or
// `failureLine` made, or of a line `showFailure` wrote, is a failure's text.
const TEXT_MEMBERS = new Set(['message', 'detail', 'error']);
const SEARCHES = new Set([
  'startsWith', 'endsWith', 'includes', 'indexOf', 'lastIndexOf', 'match', 'matchAll', 'search', 'localeCompare',
]);
const CHANGES = new Set([
  'toLowerCase', 'toUpperCase', 'toLocaleLowerCase', 'toLocaleUpperCase', 'trim', 'trimStart', 'trimEnd', 'slice',
  'substring', 'substr', 'normalize', 'replace', 'replaceAll', 'split', 'at', 'padStart', 'padEnd', 'concat',
  'toString', 'valueOf', 'join',
]);
const PAGE_TEXTS = new Set(['textContent', 'innerText', 'outerText', 'innerHTML', 'outerHTML', 'nodeValue', 'data']);
const WORDS_MADE = new Set(['failureWords', 'failureLine']);
const COMPARISONS = new Set(['==', '===', '!=', '!==', '<', '<=', '>', '>=']);
const BY_KIND = 'decide a failure by its kind, not by its text';

const memberName = (node) => {
  if (!node.computed) return node.property.type === 'Identifier' ? node.property.name : null;
  const p = node.property;
  if (p.type === 'Literal' && typeof p.value === 'string') return p.value;
  if (p.type === 'TemplateLiteral' && p.expressions.length === 0) return p.quasis[0].value.cooked;
  return null;
};

// '', undefined or a number: whether there is a text at all (or a count
// of something named so), not what it says.
const isNothing = (node) =>
  (node.type === 'Literal' && (node.value === '' || node.value === null || typeof node.value === 'number')) ||
  (node.type === 'Identifier' && node.name === 'undefined') ||
  (node.type === 'UnaryExpression' && node.operator === 'void');

export const failureTextRule = {
  meta: { type: 'problem', schema: [], messages: { byKind: BY_KIND } },
  create(context) {
    const source = context.sourceCode;
    const texts = new WeakSet(); // variables holding a failure's text
    const failures = new WeakSet(); // variables holding a failure caught

    const variableOf = (id) => {
      for (let scope = source.getScope(id); scope; scope = scope.upper) {
        const v = scope.set.get(id.name);
        if (v) return v;
      }
      return null;
    };
    const isFailure = (node) => {
      if (node.type === 'CallExpression' && node.callee.type === 'Identifier' && WORDS_MADE.has(node.callee.name)) return true;
      if (node.type !== 'Identifier') return false;
      const v = variableOf(node);
      return Boolean(v && failures.has(v));
    };
    const isText = (node) => {
      if (!node) return false;
      switch (node.type) {
        case 'ChainExpression':
          return isText(node.expression);
        case 'MemberExpression':
          // A part of what a text's method made (`split(':')[0]`) or of the
          // text read (`message[0]`); a name's part is left alone, since a
          // DOM event's `detail` is no failure's.
          if (PAGE_TEXTS.has(memberName(node))) return isFailure(node.object);
          return TEXT_MEMBERS.has(memberName(node)) ||
            (node.computed && /CallExpression|MemberExpression|ChainExpression/.test(node.object.type) &&
              isText(node.object));
        case 'Identifier': {
          const v = variableOf(node);
          return Boolean(v && texts.has(v));
        }
        case 'LogicalExpression':
          return isText(node.left) || isText(node.right);
        case 'ConditionalExpression':
          return isText(node.consequent) || isText(node.alternate);
        case 'BinaryExpression':
          return node.operator === '+' && (isText(node.left) || isText(node.right) ||
            isFailure(node.left) || isFailure(node.right));
        case 'TemplateLiteral':
          return node.expressions.some((e) => isText(e) || isFailure(e));
        case 'AwaitExpression':
          return false;
        case 'CallExpression': {
          const callee = node.callee.type === 'ChainExpression' ? node.callee.expression : node.callee;
          if (callee.type === 'Identifier' && callee.name === 'String')
            return node.arguments.some((a) => isText(a) || isFailure(a));
          if (callee.type === 'MemberExpression' && CHANGES.has(memberName(callee)))
            return isText(callee.object) || (memberName(callee) === 'toString' && isFailure(callee.object));
          return false;
        }
        default:
          return false;
      }
    };
    const markPattern = (pattern, fromText) => {
      if (!pattern) return;
      if (pattern.type === 'Identifier') {
        const v = variableOf(pattern);
        if (v && fromText) texts.add(v);
      } else if (pattern.type === 'AssignmentPattern') {
        markPattern(pattern.left, fromText || isText(pattern.right));
      } else if (pattern.type === 'ObjectPattern') {
        for (const p of pattern.properties) {
          if (p.type === 'RestElement') continue;
          const key = p.computed ? (p.key.type === 'Literal' ? p.key.value : null) : p.key.name;
          markPattern(p.value, TEXT_MEMBERS.has(key));
        }
      } else if (pattern.type === 'ArrayPattern') {
        for (const e of pattern.elements) markPattern(e, false);
      }
    };
    const markFailure = (param) => {
      if (param && param.type === 'Identifier') {
        const v = variableOf(param);
        if (v) failures.add(v);
      } else {
        markPattern(param, false);
      }
    };
    const report = (node) => context.report({ node, messageId: 'byKind' });

    // Before the walk: the failures a catch or a promise's handler is handed,
    // and, to a fixed point, the parameters of the page's own functions that
    // a call hands one of them, so that a helper defined above its call is
    // read as holding a failure.
    const handedOn = (program) => {
      const calls = [];
      const visit = (node) => {
        if (!node || typeof node.type !== 'string') return;
        if (node.type === 'CatchClause') markFailure(node.param);
        if (node.type === 'CallExpression') {
          const callee = node.callee.type === 'ChainExpression' ? node.callee.expression : node.callee;
          if (callee.type === 'MemberExpression') {
            const name = memberName(callee);
            const handler = name === 'catch' ? node.arguments[0] : name === 'then' ? node.arguments[1] : null;
            if (handler && /Function/.test(handler.type)) markFailure(handler.params[0]);
          } else if (callee.type === 'Identifier') {
            calls.push(node);
            // A line the failure's words were written on holds them.
            if (callee.name === 'showFailure' && node.arguments[0]?.type === 'Identifier') markFailure(node.arguments[0]);
          }
        }
        if (node.type === 'VariableDeclarator' && node.init && isFailure(node.init) && node.init.type === 'CallExpression') {
          markFailure(node.id);
        }
        for (const key of source.visitorKeys[node.type] || []) {
          const child = node[key];
          if (Array.isArray(child)) child.forEach(visit);
          else visit(child);
        }
      };
      visit(program);
      const paramsOf = (callee) => {
        const v = variableOf(callee);
        const def = v && v.defs[0] && v.defs[0].node;
        if (!def) return null;
        if (def.type === 'FunctionDeclaration') return def.params;
        if (def.type === 'VariableDeclarator' && def.init && /Function/.test(def.init.type)) return def.init.params;
        return null;
      };
      for (let changed = true; changed;) {
        changed = false;
        for (const call of calls) {
          const params = paramsOf(call.callee);
          if (!params) continue;
          call.arguments.forEach((arg, i) => {
            const param = params[i];
            if (!param || param.type !== 'Identifier' || !isFailure(arg)) return;
            const v = variableOf(param);
            if (v && !failures.has(v)) {
              failures.add(v);
              changed = true;
            }
          });
        }
      }
    };

    return {
      Program(node) {
        handedOn(node);
      },
      CatchClause(node) {
        markFailure(node.param);
      },
      CallExpression(node) {
        const callee = node.callee.type === 'ChainExpression' ? node.callee.expression : node.callee;
        if (callee.type === 'MemberExpression') {
          const name = memberName(callee);
          const handler = name === 'catch' ? node.arguments[0] : name === 'then' ? node.arguments[1] : null;
          if (handler && /Function/.test(handler.type)) markFailure(handler.params[0]);
          if (SEARCHES.has(name) && isText(callee.object)) report(node);
          if ((name === 'test' || name === 'exec' || name === 'has' || name === 'get') && node.arguments.some(isText))
            report(node);
        }
      },
      'FunctionDeclaration, FunctionExpression, ArrowFunctionExpression'(node) {
        for (const p of node.params) markPattern(p, false);
      },
      VariableDeclarator(node) {
        markPattern(node.id, isText(node.init));
      },
      AssignmentExpression(node) {
        if (node.operator === '=' && isText(node.right)) markPattern(node.left, true);
      },
      BinaryExpression(node) {
        if (!COMPARISONS.has(node.operator)) return;
        if ((isText(node.left) && !isNothing(node.right)) || (isText(node.right) && !isNothing(node.left)))
          report(node);
      },
      SwitchStatement(node) {
        if (isText(node.discriminant)) report(node);
      },
      MemberExpression(node) {
        if (node.computed && isText(node.property)) report(node);
      },
    };
  },
};

export const failureTextPlugin = { rules: { 'decided-by-text': failureTextRule } };
