<?php

namespace App\Http\Resources;

use App\Plivex\Modules\PostResource\Resources\PostResourceBase;

class PostResource extends PostResourceBase
{
}
