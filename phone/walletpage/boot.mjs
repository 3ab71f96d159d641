// The wallet page's start-up: no script may be inline on this page, so
// the help texts and the first view are set from here.
window.QUORN_HELP = {
  '#address': ['이 주소로 RVN을 받습니다.', '복구 단어가 같으면 어느 기기에서나 같은 주소가 나옵니다.'],
  '#qr': ['다른 폰으로 찍으면 받는 주소가 들어갑니다.', ''],
  '#balance': ['이 지갑의 주소들에서 지금 보낼 수 있는 RVN입니다.', '블록에 오르기 전의 거스름돈도 들어 있고, 결과를 모르는 거래가 쓰는 코인은 빠집니다.'],
  '#send': ['이 지갑의 RVN을 다른 주소로 보냅니다.', '보내기 전에 금액·수수료·합계를 한 번 더 보여 줍니다.'],
  '#pay-send': ['이 브라우저 안에서 서명한 뒤 가게 컴퓨터의 노드로 보냅니다.', '결과를 모르면 어느 탭에서든 같은 거래만 다시 보내므로 두 번 나가지 않습니다.'],
  '#open-rooms': ['이 지갑의 이야기 열쇠로 쓴 방과 글을 봅니다.', '데스크톱과 같은 복구 단어면 같은 열쇠입니다.'],
  '#open-sell': ['이 지갑의 자산을 물건으로 올리고 고치고 내립니다.', '물건에 대해 온 대화도 여기서 봅니다.'],
  '#change-password': ['금고의 암호를 바꿉니다.', '새 금고를 다시 열어 본 뒤에만 저장합니다.'],
  '#lock': ['복구 단어를 화면의 기억에서 지웁니다.', '다시 열려면 암호가 필요합니다.'],
};
const root = document.getElementById('wallet');
if (root && window.QSWallet) window.QSWallet.start(root);
