  // What every role page's script starts from.
  const $ = (id) => document.getElementById(id);
  const show = (el, on) => { el.hidden = !on; };
  const NO_REACH = '가게 컴퓨터에 닿지 못했습니다. 와이파이와 컴퓨터가 켜져 있는지 확인해 주세요.';

  // A label and its value appended to a <dl>.
  function fact(dl, label, value) {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = value;
    dl.append(dt, dd);
  }
